// Which answer the server gives for datasets on the edge of each of its rules, and which refusal
// wins when a dataset breaks two rules at once. The push function is called in SQL as the signed-in
// role, so that the JSON text reaches it exactly as written here (numbers such as 1e1 included).
// Every schema of the planner's protocol version answers the same: the one the migration that
// brought the version made, each later one, and the newest.

#include "sync_builders.h"

#include "support/backend_protocol.h"
#include "support/local_backend.h"

#include <gtest/gtest.h>

#include <optional>

using namespace velorin;
using namespace velorin::test;

namespace {

// Holds letters in lower case, which the case with the owner in capitals needs: toUpper() must
// give another text.
const QString kAlice = QStringLiteral("0b6f8a52-2f3e-4b7a-9d55-3c1e0a7b9f0a");
const QString kBob = QStringLiteral("0b6f8a52-2f3e-4b7a-9d55-3c1e0a7b9f0b");
// SetUp stores its dataset under this id, so a push with it is either a replay of that batch or a
// reuse of its id. The other id is for pushes that must count as new.
const QString kStoredBatch = QStringLiteral("5d0c7a1e-8f3b-4c2d-9e6f-1a2b3c4d5e01");
const QString kFreshBatch = QStringLiteral("5d0c7a1e-8f3b-4c2d-9e6f-1a2b3c4d5e02");
// The placeholder as JSON text, with its quotes, so that replacing it leaves the raw text
// unquoted. It may not occur elsewhere in a dataset, since every occurrence is replaced.
const QByteArray kRaw = "\"@RAW@\"";

// One push: the batch, the expected version, the tables as JSON text (none: SQL null).
struct Push {
    QString batch = kFreshBatch;
    // The version after SetUp, so by default neither the version nor the batch stands in the way
    // of the dataset. A replay has to name the version its batch was first sent with: the stored
    // batch is replayed with 0 and refused as reused with 1.
    qint64 expected = 1;
    std::optional<QByteArray> tables;
};

struct Case {
    const char* name;
    Push push;
    // "stored", "replayed", a VL_ code, or "SQLSTATE xxxxx" for another error.
    const char* outcome;
};

QString literal(const QString& text)
{
    // Dollar quoting takes the text as it is, with its quotes and backslashes, so JSON needs no
    // escaping. The text itself may not contain the $vl$ tag.
    return QStringLiteral("$vl$") + text + QStringLiteral("$vl$");
}

// Runs every push against the same stored state: each in its own subtransaction, rolled back
// afterwards whatever it did; the outcomes in order.
QStringList outcomes(const LocalBackend& backend, const std::vector<Push>& pushes)
{
    // Success has to be undone too, so the function raises VLT01 after a push that went through:
    // the block's subtransaction takes the rows back, while the message, stored or replayed,
    // becomes the result. The VL_ refusals arrive as raise_exception and return their own message;
    // another error gives its SQLSTATE. The cast to json lies inside the block, so text that is no
    // JSON would be reported the same way. The function is in pg_temp, so the whole script must
    // run in one session.
    QString script =
        QStringLiteral(
            "CREATE FUNCTION pg_temp.outcome(p_batch text, p_version bigint, p_tables text) RETURNS text\n"
            "LANGUAGE plpgsql AS $f$\n"
            "DECLARE v jsonb;\n"
            "BEGIN\n"
            "  v := public.%2(p_batch, p_version, p_tables::json);\n"
            "  RAISE SQLSTATE 'VLT01' USING MESSAGE = CASE WHEN (v ->> 'replayed')::boolean THEN 'replayed' ELSE "
            "'stored' END;\n"
            "EXCEPTION\n"
            "  WHEN SQLSTATE 'VLT01' OR raise_exception THEN RETURN SQLERRM;\n"
            "  WHEN OTHERS THEN RETURN 'SQLSTATE ' || SQLSTATE;\n"
            "END;\n"
            "$f$;\n"
            "BEGIN;\n"
            "SET LOCAL ROLE authenticated;\n"
            "SELECT set_config('request.jwt.claims', '{\"sub\":\"%1\",\"role\":\"authenticated\"}', true) IS NULL;\n")
            .arg(kAlice, syncFunctionName(SyncFunction::push));
    // The tables go in with the last arg call, so a percent sign followed by a digit in them
    // cannot be taken for a place marker.
    for (const Push& push : pushes)
        script += QStringLiteral("SELECT 'outcome:' || pg_temp.outcome(%1, %2, %3);\n")
                      .arg(literal(push.batch))
                      .arg(push.expected)
                      .arg(push.tables ? literal(QString::fromUtf8(*push.tables)) : QStringLiteral("NULL"));
    script += QStringLiteral("ROLLBACK;\n");
    QStringList result;
    // Other statements print lines too, such as the one with set_config. The prefix, 8 characters
    // long, picks out the outcomes and is cut off.
    for (const QString& line : backend.sql(script).split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("outcome:")))
            result.append(line.mid(8));
    }
    return result;
}

// The sample dataset of Alice, as the planner writes it.
Dataset alices()
{
    return sampleDataset().setOwner(kAlice);
}

QByteArray text(const Dataset& dataset)
{
    return dataset.json().toUtf8();
}

// The dataset with one cell written as raw JSON text.
QByteArray withCell(Dataset dataset, const char* table, const char* id, const char* column, const QByteArray& raw)
{
    // The dataset is a copy, and the placeholder goes through the JSON writer as an ordinary
    // string. With the raw text 1.6e1 the cell "week_count":"@RAW@" becomes "week_count":1.6e1, a
    // spelling that a C++ number cannot carry.
    dataset.set(QString::fromLatin1(table), QString::fromLatin1(id), {{QString::fromLatin1(column), "@RAW@"}});
    QByteArray result = text(dataset);
    result.replace(kRaw, raw);
    return result;
}

// The dataset with one row (by position in its table) replaced by raw JSON text.
QByteArray withRow(Dataset dataset, const char* table, int position, const QByteArray& raw)
{
    JsonObject object = dataset.json().toObject();
    JsonArray rows = object.value(QString::fromLatin1(table)).toArray();
    // The position counts from 0 and has to be that of an existing row.
    rows[std::size_t(position)] = JsonValue("@RAW@");
    object.insert(QString::fromLatin1(table), JsonValue(rows));
    QByteArray result = JsonValue(object).toUtf8();
    result.replace(kRaw, raw);
    return result;
}

// The dataset with the first row of a table edited as JSON.
QByteArray withFirstRow(const Dataset& dataset, const char* table, const std::function<void(JsonObject&)>& edit)
{
    JsonObject object = dataset.json().toObject();
    JsonArray rows = object.value(QString::fromLatin1(table)).toArray();
    JsonObject row = rows.front().toObject();
    // The edit may take a column away or add one. Row and rows are copies, so both have to be put
    // back, the inner one first.
    edit(row);
    rows.front() = JsonValue(row);
    object.insert(QString::fromLatin1(table), JsonValue(rows));
    return JsonValue(object).toUtf8();
}

// The dataset's tables object edited as JSON.
QByteArray withTables(const Dataset& dataset, const std::function<void(JsonObject&)>& edit)
{
    JsonObject object = dataset.json().toObject();
    edit(object);
    return JsonValue(object).toUtf8();
}

Dataset edited(const std::function<void(Dataset&)>& edit)
{
    Dataset d = alices();
    edit(d);
    return d;
}

// Alice's sample grown with week rows to this many rows in all.
Dataset withRows(int rows)
{
    Dataset d = alices();
    int total = 0;
    for (const CloudTableSpec& spec : cloudSyncTables())
        total += int(d.rows(spec.table).size());
    // Weeks start at 3, as r1 already has week 1 in the sample and a repeated week is refused for
    // itself. If the sample alone reaches the asked count, nothing is added.
    for (int week = 3; total < rows; ++week, ++total)
        d.add(QStringLiteral("course_rule_weeks"), {{"rule_id", "r1"}, {"week_number", week}});
    return d;
}

// Alice's sample whose compact text is exactly this many bytes (a long note of t1).
QByteArray ofBytes(qint64 bytes, const QString& owner = kAlice)
{
    Dataset d = alices();
    // The note is emptied first, so that the measured size holds everything but the note's
    // characters. Each x is one byte in UTF-8 and needs no escape: if the rest took 5,000 bytes, a
    // text of 16,777,216 would need 16,772,216 of them. The owner is changed before measuring, so
    // that its length counts too.
    d.set(QStringLiteral("tasks"), QStringLiteral("t1"), {{"notes", ""}});
    if (owner != kAlice)
        d.set(QStringLiteral("semesters"), QStringLiteral("s1"), {{"user_id", owner}});
    const qint64 base = text(d).size();
    d.set(QStringLiteral("tasks"), QStringLiteral("t1"),
          {{"notes", QString(qsizetype(bytes - base), QLatin1Char('x'))}});
    const QByteArray result = text(d);
    // Also catches a size smaller than the sample's own, where the note would stay empty and the
    // text too long.
    if (result.size() != bytes)
        throw std::runtime_error("dataset not of the asked size");
    return result;
}

Push tables(const QByteArray& text)
{
    return Push{kFreshBatch, 1, text};
}
Push tables(const Dataset& dataset)
{
    return tables(text(dataset));
}

// The parameter is the number of migrations to apply, so the same cases run against each schema of
// this protocol version.
class BackendRefusal : public ::testing::TestWithParam<int> {
protected:
    // GetParam() can be read here already, as GoogleTest sets the parameter before it constructs
    // the fixture.
    BackendRefusal() : backend(LocalBackend::Options{.migrations = GetParam()}) {}

    void SetUp() override
    {
        if (!backend.ready())
            GTEST_SKIP() << "no local backend: " << backend.why().toStdString();
        const QString mismatch = protocolMismatch(backend, GetParam());
        ASSERT_TRUE(mismatch.isEmpty()) << mismatch.toStdString();
        // The stored state every case starts from: Alice's sample at version 1, under kStoredBatch.
        backend.sql(QStringLiteral("BEGIN; SET LOCAL ROLE authenticated;"
                                   " SELECT set_config('request.jwt.claims', '{\"sub\":\"%1\"}', true);"
                                   " SELECT public.%4('%2', 0, %3); COMMIT;")
                        .arg(kAlice, kStoredBatch, literal(QString::fromUtf8(text(alices()))),
                             syncFunctionName(SyncFunction::push)));
    }

    LocalBackend backend;
};

TEST_P(BackendRefusal, EachRuleOnItsEdgeAndTheRefusalThatWins)
{
    const Dataset sample = alices();
    // Integer columns are judged by how the number is written: 16.0 and 100e-2, which is 1.00,
    // keep digits after the point and are refused, though whole, while 1.6e1 and 1e1 have none
    // left and are stored. The bound is 2^53 - 1 on either side of zero, so 9007199254740991 is
    // stored and 9007199254740992 is not, written with an exponent or without.
    auto cell = [&](const char* table, const char* id, const char* column, const char* raw) {
        return tables(withCell(sample, table, id, column, QByteArray(raw)));
    };
    auto change = [](const std::function<void(Dataset&)>& edit) { return tables(edited(edit)); };
    const Cells foreign{{"user_id", kBob}};
    // The stored ss1 has the origin date 2025-03-03. Another date would give a stored row another
    // source, which is refused, while setting its rule to null is allowed.
    auto movedSession = [](Dataset& d) { d.set("course_sessions", "ss1", {{"origin_date", "2025-03-10"}}); };
    // Repeats an id within one table. The same id in two tables is stored, as ids have to be
    // unique per table only.
    auto repeatedTask = [](Dataset& d) { d.add("tasks", {{"id", "t1"}, {"title", "again"}, {"user_id", kAlice}}); };
    // The id r2 is new, but course c1 and rule key mon-1 are already those of r1.
    auto repeatedSource = [](Dataset& d) {
        d.add("course_rules", {{"id", "r2"}, {"course_id", "c1"}, {"rule_key", "mon-1"}, {"user_id", kAlice}});
    };
    // The stored batch's own text written otherwise: members of a row reordered, white space, 1 as 1e0.
    QByteArray rewritten = text(sample);
    // Both patterns have to match the sample's compact text, member order included, as a replace
    // that finds nothing changes nothing. The stored batch sent like this is still a replay, so
    // the server compares content and not bytes.
    rewritten.replace("{\"id\":\"t1\",\"title\":\"买书\"", "{ \"title\" : \"买书\", \"id\":\"t1\"");
    rewritten.replace("\"week_number\":1}", "\"week_number\":1e0}");

    // Where two rules are broken, the outcome shows the order of the checks: a known batch, the
    // expected version, the cells, the owners, the sources against the stored rows, and last the
    // repeats inside the dataset. Missing tables, missing columns and too many rows also come
    // before the owners. VL_INVALID_PAYLOAD thus belongs to early steps and to the last one. A
    // table or column named twice counts with its last value, so a bad first one does no harm.
    const Case cases[] = {
        // The tables object.
        {"the tables as a list", tables(QByteArray("[]")), "VL_INVALID_PAYLOAD"},
        {"the tables as JSON null", tables(QByteArray("null")), "VL_INVALID_PAYLOAD"},
        {"no tables at all", Push{kFreshBatch, 1, std::nullopt}, "VL_INVALID_PAYLOAD"},
        {"16 tables", tables(withTables(sample, [](JsonObject& o) { o.remove(QStringLiteral("exams")); })),
         "VL_INVALID_PAYLOAD"},
        {"the 17 tables and one more",
         tables(withTables(sample, [](JsonObject& o) { o.insert(QStringLiteral("notes"), JsonValue(JsonArray{})); })),
         "VL_INVALID_PAYLOAD"},
        {"16 tables and an unknown one", tables(withTables(sample, [](JsonObject& o) {
             // One name out and one in keeps the count at 17, so this is refused for the name and
             // not for the number of tables.
             o.remove(QStringLiteral("exams"));
             o.insert(QStringLiteral("examz"), JsonValue(JsonArray{}));
         })),
         "VL_INVALID_PAYLOAD"},
        {"a table as an object",
         tables(withTables(sample, [](JsonObject& o) { o.insert(QStringLiteral("exams"), JsonValue(JsonObject{})); })),
         "VL_INVALID_PAYLOAD"},
        {"a table as null",
         tables(withTables(sample, [](JsonObject& o) { o.insert(QStringLiteral("exams"), JsonValue()); })),
         "VL_INVALID_PAYLOAD"},
        {"the empty dataset", tables(Dataset()), "stored"},
        {"a table named twice, the last one counting",
         tables(text(sample).chopped(1) + QByteArray(",\"exams\":[{\"id\":5}],\"exams\":[]}")), "stored"},
        // Rows.
        {"a row as a list", tables(withRow(sample, "tasks", 0, "[]")), "VL_INVALID_PAYLOAD"},
        {"a row as a text", tables(withRow(sample, "tasks", 0, "\"t1\"")), "VL_INVALID_PAYLOAD"},
        {"a row as null", tables(withRow(sample, "tasks", 0, "null")), "VL_INVALID_PAYLOAD"},
        {"a row without notes", tables(withFirstRow(sample, "tasks", [](JsonObject& r) { r.remove(QStringLiteral("notes")); })),
         "VL_INVALID_PAYLOAD"},
        {"a row with a local column", tables(withFirstRow(sample, "tasks", [](JsonObject& r) {
             r.insert(QStringLiteral("import_batch_id"), JsonValue("b1"));
         })),
         "VL_INVALID_PAYLOAD"},
        {"an owned row without user_id",
         tables(withFirstRow(sample, "tasks", [](JsonObject& r) { r.remove(QStringLiteral("user_id")); })),
         "VL_INVALID_PAYLOAD"},
        {"a week row with user_id", tables(withFirstRow(sample, "course_rule_weeks", [](JsonObject& r) {
             // Week rows have no owner of their own, so user_id is an unknown column here, while a
             // task is refused for lacking it.
             r.insert(QStringLiteral("user_id"), JsonValue(kAlice));
         })),
         "VL_INVALID_PAYLOAD"},
        {"a week row with owner_id", tables(withFirstRow(sample, "course_rule_weeks", [](JsonObject& r) {
             r.insert(QStringLiteral("owner_id"), JsonValue(kAlice));
         })),
         "VL_INVALID_PAYLOAD"},
        {"a row naming a column twice, the last one counting",
         tables(text(sample).replace("\"title\":\"买书\"", "\"title\":5,\"title\":\"买书\"")), "stored"},
        // Null and empty cells.
        {"null in a required text", cell("tasks", "t1", "title", "null"), "VL_INVALID_PAYLOAD"},
        {"null in an optional text", cell("tasks", "t2", "course_id", "null"), "stored"},
        {"null in an id", cell("tasks", "t1", "id", "null"), "VL_INVALID_PAYLOAD"},
        {"null in a week number", cell("course_rule_weeks", "r1", "week_number", "null"), "VL_INVALID_PAYLOAD"},
        {"an integer in an optional integer", cell("tasks", "t1", "due_at", "1740000000000"), "stored"},
        {"null in a required integer", cell("semesters", "s1", "week_count", "null"), "VL_INVALID_PAYLOAD"},
        {"an empty id", cell("tasks", "t1", "id", "\"\""), "VL_INVALID_PAYLOAD"},
        {"an empty week parent", cell("course_rule_weeks", "r1", "rule_id", "\"\""), "VL_INVALID_PAYLOAD"},
        {"an id of one space", cell("tasks", "t1", "id", "\" \""), "stored"},
        {"an empty text that is no key", cell("tasks", "t1", "notes", "\"\""), "stored"},
        // Value types.
        {"a number as id", cell("tasks", "t1", "id", "5"), "VL_INVALID_PAYLOAD"},
        {"a text in an integer column", cell("semesters", "s1", "week_count", "\"16\""), "VL_INVALID_PAYLOAD"},
        {"true in an integer column", cell("course_rules", "r1", "enabled", "true"), "VL_INVALID_PAYLOAD"},
        {"a number in a text column", cell("tasks", "t1", "title", "5"), "VL_INVALID_PAYLOAD"},
        {"true in a text column", cell("tasks", "t1", "title", "true"), "VL_INVALID_PAYLOAD"},
        {"an object in a text column", cell("course_sessions", "ss1", "override_patch", "{}"), "VL_INVALID_PAYLOAD"},
        {"a list in a text column", cell("course_sessions", "ss1", "override_patch", "[]"), "VL_INVALID_PAYLOAD"},
        // Integers as they are written.
        {"2^53 - 1", cell("tasks", "t1", "due_at", "9007199254740991"), "stored"},
        {"-(2^53 - 1)", cell("tasks", "t1", "due_at", "-9007199254740991"), "stored"},
        {"2^53", cell("tasks", "t1", "due_at", "9007199254740992"), "VL_INVALID_PAYLOAD"},
        {"-2^53", cell("tasks", "t1", "due_at", "-9007199254740992"), "VL_INVALID_PAYLOAD"},
        {"20 digits", cell("tasks", "t1", "due_at", "12345678901234567890"), "VL_INVALID_PAYLOAD"},
        {"16.0", cell("semesters", "s1", "week_count", "16.0"), "VL_INVALID_PAYLOAD"},
        {"16.5", cell("semesters", "s1", "week_count", "16.5"), "VL_INVALID_PAYLOAD"},
        {"1.6e1", cell("semesters", "s1", "week_count", "1.6e1"), "stored"},
        {"1e1", cell("semesters", "s1", "week_count", "1e1"), "stored"},
        {"100e-2", cell("semesters", "s1", "week_count", "100e-2"), "VL_INVALID_PAYLOAD"},
        {"-0", cell("semesters", "s1", "week_count", "-0"), "stored"},
        {"9.007199254740991e15", cell("tasks", "t1", "due_at", "9.007199254740991e15"), "stored"},
        {"9.007199254740992e15", cell("tasks", "t1", "due_at", "9.007199254740992e15"), "VL_INVALID_PAYLOAD"},
        {"1e400", cell("tasks", "t1", "due_at", "1e400"), "VL_INVALID_PAYLOAD"},
        {"a week number of 1.0", cell("course_rule_weeks", "r1", "week_number", "1.0"), "VL_INVALID_PAYLOAD"},
        {"a null character in a text", cell("tasks", "t1", "notes", "\"a\\u0000b\""), "SQLSTATE 22P05"},
        // The owner.
        {"a row of another user", change([&](Dataset& d) { d.set("tasks", "t1", foreign); }), "VL_OWNER_MISMATCH"},
        {"a row without owner", cell("tasks", "t1", "user_id", "null"), "VL_OWNER_MISMATCH"},
        {"an empty owner", cell("tasks", "t1", "user_id", "\"\""), "VL_OWNER_MISMATCH"},
        {"the owner in capitals", change([](Dataset& d) { d.set("tasks", "t1", {{"user_id", kAlice.toUpper()}}); }),
         "VL_OWNER_MISMATCH"},
        {"a number as owner", cell("tasks", "t1", "user_id", "5"), "VL_OWNER_MISMATCH"},
        {"an object as owner", cell("tasks", "t1", "user_id", "{}"), "VL_OWNER_MISMATCH"},
        // Sources of generated rows and natural keys.
        {"a session moved to another date", change(movedSession), "VL_IDENTITY_CONFLICT"},
        {"a session moved to another rule", change([](Dataset& d) { d.set("course_sessions", "ss1", {{"rule_id", "r9"}}); }),
         "VL_IDENTITY_CONFLICT"},
        {"a session loosened from its rule",
         change([](Dataset& d) { d.set("course_sessions", "ss1", {{"rule_id", nullptr}}); }), "stored"},
        {"an event moved to another date",
         change([](Dataset& d) { d.set("schedules", "sc1", {{"origin_date", "2025-03-11"}}); }), "VL_IDENTITY_CONFLICT"},
        {"an event without rule given one", change([](Dataset& d) {
             // The event was stored without a rule and so has no source to keep. It may gain one,
             // just as a session may lose its rule.
             d.set("schedules", "sc2", {{"rule_id", "sr1"}, {"origin_date", "2025-03-05"}});
         }),
         "stored"},
        {"an instance moved to another week",
         change([](Dataset& d) { d.set("assignment_instances", "ai1", {{"source_week", 2}}); }), "VL_IDENTITY_CONFLICT"},
        {"an instance moved to another template",
         change([](Dataset& d) { d.set("assignment_instances", "ai1", {{"template_id", "tp9"}}); }),
         "VL_IDENTITY_CONFLICT"},
        {"an instance losing its week",
         change([](Dataset& d) { d.set("assignment_instances", "ai1", {{"source_week", nullptr}}); }),
         "VL_IDENTITY_CONFLICT"},
        {"an instance loosened from its template",
         change([](Dataset& d) { d.set("assignment_instances", "ai1", {{"template_id", nullptr}}); }), "stored"},
        {"a new session on the rule and date of another", change([](Dataset& d) {
             // The row is new, but rule r1 on 2025-03-03 is already the source of ss1.
             d.add("course_sessions", {{"id", "ss2"}, {"course_id", "c1"}, {"rule_id", "r1"},
                                       {"origin_date", "2025-03-03"}, {"user_id", kAlice}});
         }),
         "VL_IDENTITY_CONFLICT"},
        {"one source twice", change(repeatedSource), "VL_IDENTITY_CONFLICT"},
        {"two sessions without rule on one date", change([](Dataset& d) {
             // Without a rule the date alone is no source, so two such rows may share it.
             for (const char* id : {"ss2", "ss3"})
                 d.add("course_sessions", {{"id", id}, {"course_id", "c1"}, {"origin_date", "2025-03-05"}, {"user_id", kAlice}});
         }),
         "stored"},
        {"two rows with one id", change(repeatedTask), "VL_INVALID_PAYLOAD"},
        {"one week twice", change([](Dataset& d) { d.add("course_rule_weeks", {{"rule_id", "r1"}, {"week_number", 1}}); }),
         "VL_INVALID_PAYLOAD"},
        {"one id in two tables",
         change([](Dataset& d) { d.add("exams", {{"id", "t1"}, {"course_id", "c1"}, {"user_id", kAlice}}); }), "stored"},
        // Two rules broken at once.
        {"a row of another user and a bad cell", change([&](Dataset& d) {
             d.set("semesters", "s1", foreign);
             d.set("tasks", "t1", {{"title", 5}});
         }),
         "VL_INVALID_PAYLOAD"},
        {"a row of another user and, in the last table, a bad cell", change([&](Dataset& d) {
             // The foreign row is in an earlier table and still loses to a cell in the last one,
             // so cells are checked in all tables before an owner is looked at.
             d.set("semesters", "s1", foreign);
             d.set("schedules", "sc2", {{"base_title", 5}});
         }),
         "VL_INVALID_PAYLOAD"},
        {"a row of another user and a moved session", change([&](Dataset& d) {
             // Now the foreign row is in the last table and the moved session in an earlier one.
             // The owner wins, so owners are checked throughout before sources.
             d.set("schedules", "sc2", foreign);
             movedSession(d);
         }),
         "VL_OWNER_MISMATCH"},
        {"a row of another user and two rows with one id", change([&](Dataset& d) {
             // A repeated id gives VL_INVALID_PAYLOAD like a bad cell does, but is looked for only
             // after the owners.
             d.set("schedules", "sc2", foreign);
             repeatedTask(d);
         }),
         "VL_OWNER_MISMATCH"},
        {"a row of another user and one source twice", change([&](Dataset& d) {
             d.set("schedules", "sc2", foreign);
             repeatedSource(d);
         }),
         "VL_OWNER_MISMATCH"},
        {"a moved session and two rows with one id", change([&](Dataset& d) {
             // A source that differs from the stored one is refused before repeats inside the
             // dataset are looked for.
             movedSession(d);
             repeatedTask(d);
         }),
         "VL_IDENTITY_CONFLICT"},
        {"a moved session and a bad cell", change([&](Dataset& d) {
             movedSession(d);
             d.set("schedules", "sc2", {{"base_title", 5}});
         }),
         "VL_INVALID_PAYLOAD"},
        {"one source twice and, in a later table, two rows with one id", change([&](Dataset& d) {
             // Repeats are looked for table by table, ids and sources together, so the earlier
             // table decides: course_rules comes before tasks.
             repeatedSource(d);
             repeatedTask(d);
         }),
         "VL_IDENTITY_CONFLICT"},
        {"two rows with one id and, in a later table, one source twice", change([&](Dataset& d) {
             // The mirror case: semesters comes before course_rules, so here the repeated id is
             // met first.
             d.add("semesters", {{"id", "s1"}, {"user_id", kAlice}});
             repeatedSource(d);
         }),
         "VL_INVALID_PAYLOAD"},
        {"in one table, a repeated id before a repeated source", change([](Dataset& d) {
             // Within one table the order of the rows decides. The r1 row repeats only the id, as
             // mon-2 is a new key, and comes before the r2 row, which repeats only the source.
             d.add("course_rules", {{"id", "r1"}, {"course_id", "c1"}, {"rule_key", "mon-2"}, {"user_id", kAlice}});
             d.add("course_rules", {{"id", "r2"}, {"course_id", "c1"}, {"rule_key", "mon-1"}, {"user_id", kAlice}});
         }),
         "VL_INVALID_PAYLOAD"},
        {"in one table, a repeated source before a repeated id", change([](Dataset& d) {
             // The same two kinds of row the other way round, so the repeated source is met first.
             d.add("course_rules", {{"id", "r2"}, {"course_id", "c1"}, {"rule_key", "mon-1"}, {"user_id", kAlice}});
             d.add("course_rules", {{"id", "r1"}, {"course_id", "c1"}, {"rule_key", "mon-3"}, {"user_id", kAlice}});
         }),
         "VL_IDENTITY_CONFLICT"},
        {"a row repeating the id and the source of an earlier one", change([](Dataset& d) {
             // A single row breaks both rules, so neither table nor row order can decide; the id
             // goes first.
             d.add("course_rules", {{"id", "r1"}, {"course_id", "c1"}, {"rule_key", "mon-1"}, {"user_id", kAlice}});
         }),
         "VL_INVALID_PAYLOAD"},
        {"an empty id in a row of another user", change([](Dataset& d) {
             // An empty id belongs to the cell checks and so wins over the owner even within the
             // same row.
             d.set("tasks", "t1", {{"id", ""}, {"user_id", kBob}});
         }),
         "VL_INVALID_PAYLOAD"},
        {"a row without user_id and a row of another user", [&] {
             // A missing user_id column makes a malformed row, found before owners are compared,
             // whereas a user_id of null is an owner mismatch. The called lambda allows edits both
             // on the Dataset and on its JSON.
             Dataset d = alices();
             d.set("semesters", "s1", foreign);
             return tables(withFirstRow(d, "tasks", [](JsonObject& r) { r.remove(QStringLiteral("user_id")); }));
         }(),
         "VL_INVALID_PAYLOAD"},
        {"16 tables and a row of another user", [&] {
             Dataset d = alices();
             d.set("tasks", "t1", foreign);
             return tables(withTables(d, [](JsonObject& o) { o.remove(QStringLiteral("exams")); }));
         }(),
         "VL_INVALID_PAYLOAD"},
        // Versions and batches.
        {"a stale expected version and a bad cell",
         Push{kFreshBatch, 0, withCell(sample, "tasks", "t1", "title", "5")}, "VL_VERSION_CONFLICT"},
        {"the stored batch again", Push{kStoredBatch, 0, text(sample)}, "replayed"},
        {"the stored batch again, written otherwise", Push{kStoredBatch, 0, rewritten}, "replayed"},
        {"the stored batch with other content",
         Push{kStoredBatch, 0, text(edited([](Dataset& d) { d.set("tasks", "t1", {{"title", "换一本书"}}); }))},
         "VL_BATCH_REUSED"},
        {"the stored batch with a bad dataset", Push{kStoredBatch, 0, QByteArray("[]")}, "VL_BATCH_REUSED"},
        {"the stored batch against another version", Push{kStoredBatch, 1, text(sample)}, "VL_BATCH_REUSED"},
        {"a batch id in capitals", Push{kFreshBatch.toUpper(), 1, text(sample)}, "stored"},
        {"a batch id one digit short", Push{kFreshBatch.chopped(1), 1, text(sample)}, "VL_INVALID_PAYLOAD"},
        {"expected version -1", Push{kFreshBatch, -1, text(sample)}, "VL_INVALID_PAYLOAD"},
        {"expected version 2^53 - 2", Push{kFreshBatch, 9007199254740990LL, text(sample)}, "VL_VERSION_CONFLICT"},
        {"expected version 2^53 - 1", Push{kFreshBatch, 9007199254740991LL, text(sample)}, "VL_INVALID_PAYLOAD"},
        // The limits.
        {"50,001 rows", tables(withRows(50001)), "VL_INVALID_PAYLOAD"},
        {"50,001 rows, one of another user", tables([] {
             // One row over the limit hides the foreign owner. The next case, with exactly 50,000
             // rows, brings it out, so the count is checked before the owners.
             Dataset d = withRows(50001);
             d.set("tasks", "t1", {{"user_id", kBob}});
             return d;
         }()),
         "VL_INVALID_PAYLOAD"},
        {"50,000 rows, one of another user", tables([] {
             Dataset d = withRows(50000);
             d.set("tasks", "t1", {{"user_id", kBob}});
             return d;
         }()),
         "VL_OWNER_MISMATCH"},
        {"16 MiB", tables(ofBytes(16777216)), "stored"},
        {"16 MiB and one byte", tables(ofBytes(16777217)), "VL_INVALID_PAYLOAD"},
        {"16 MiB and one byte, with a row of another user", tables(ofBytes(16777217, kBob)), "VL_INVALID_PAYLOAD"},
    };
    // Collected first and sent as one script, so that the cases share one session and one stored
    // state instead of a backend each.
    std::vector<Push> pushes;
    for (const Case& c : cases)
        pushes.push_back(c.push);
    const QStringList answers = outcomes(backend, pushes);
    // Has to hold before the loop: at() needs an index in range, and a lost line would set answers
    // against the wrong cases.
    ASSERT_EQ(answers.size(), qsizetype(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(answers.at(qsizetype(i)), QString::fromLatin1(cases[i].outcome)) << cases[i].name;

    // Nothing of it stayed.
    EXPECT_EQ(backend.sql(QStringLiteral("SELECT version FROM velorin.sync_heads")), QStringLiteral("1"));
    // The one batch left is that of SetUp; the pushes that went through were undone as well.
    EXPECT_EQ(backend.sql(QStringLiteral("SELECT count(*) FROM velorin.sync_batches")), QStringLiteral("1"));
}

// The schemas of this protocol version: from the migration that brought it to all of them.
INSTANTIATE_TEST_SUITE_P(Schemas, BackendRefusal, ::testing::ValuesIn(schemasOfThisVersion()), [](const auto& info) {
    // GoogleTest takes only names of letters, digits and underscores that differ within the suite,
    // hence the count in the name: a parameter of 3 gives FirstMigrations3. The full set has a
    // fixed name, which stays the same when a migration is added.
    return info.param == int(backendMigrationFiles().size()) ? std::string("AllMigrations")
                                                             : "FirstMigrations" + std::to_string(info.param);
});

} // namespace
