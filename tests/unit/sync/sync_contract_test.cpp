/*
 * Pins down what a sync dataset may contain and how it is written: the tables and their columns,
 * the refusals of normalizeSyncTables, the limits on rows and bytes, and the canonical text of
 * encodeSyncTables. Most tests start from sampleDataset() or an empty Dataset, change cells or
 * whole lists, and turn the result into a SyncTables or a SyncFormatError. Limits are probed from
 * both sides, the last accepted value and the first refused one. The later tests work on datasets
 * that were accepted and check equality, natural keys and the row index, so they rely on the
 * normal form that the earlier ones establish.
 */
#include "sync_builders.h"

#include "models/sync/cloud_sync_exception.h"
#include "models/sync/sync_table_definitions.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace velorin;
using namespace velorin::test;

namespace {

// These are literals, not values taken from the code under test, so a changed wording there fails
// here. One sentence can serve several breaches: this one covers a dataset that is no object, a
// missing table and an unknown table, and only the error's detail tells them apart.
const QString kTablesInvalid = QStringLiteral("同步数据表不完整或包含不支持的内容。");
const QString kTableNotList = QStringLiteral("同步数据格式不正确。");
const QString kTooManyRows = QStringLiteral("同步记录超过本阶段支持的数量。");
const QString kColumnsInvalid = QStringLiteral("同步记录字段不完整或包含本机专属字段。");
const QString kRequiredMissing = QStringLiteral("同步记录缺少必填内容。");
const QString kIntegerInvalid = QStringLiteral("同步数值格式不正确。");
const QString kTextInvalid = QStringLiteral("同步文字格式不正确。");
const QString kOwnerMismatch = QStringLiteral("同步资料的账号归属不匹配。");
const QString kKeyEmpty = QStringLiteral("同步记录编号为空。");
const QString kDuplicateKey = QStringLiteral("同步数据包含重复记录编号。");
const QString kTooLarge = QStringLiteral("同步内容超过本阶段支持的大小。");

JsonObject objectOf(const JsonValue& value) { return value.toObject(); }

// The sample dataset as JSON with one table's list replaced.
JsonValue withTable(const JsonValue& dataset, const QString& table, const JsonValue& list)
{
    // Edits its own copy, so one sample can feed many cases without a change in one showing up in
    // another.
    JsonObject object = dataset.toObject();
    object.insert(table, list);
    return JsonValue(object);
}

// Rows share one parent and are numbered from 0 to count - 1, so their keys do not repeat and a
// long list cannot trip the duplicate check. For example, weekRows("rule_id", "r", 3) gives weeks
// 0, 1 and 2 of r. The parent may be empty, which the empty-key case makes use of.
JsonValue weekRows(const QString& parentColumn, const QString& parent, int count)
{
    JsonArray rows;
    // The count must not be negative, as the cast would turn it into a huge reservation.
    rows.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        rows.push_back(JsonObject{{parentColumn, parent}, {"week_number", i}});
    return JsonValue(std::move(rows));
}

} // namespace

TEST(SyncContractTest, SeventeenTablesInContractOrderMatchTheSynchronisedDefinitions)
{
    QStringList contract;
    for (const auto& spec : cloudSyncTables())
        contract.append(spec.table);
    // Compared before anything is sorted, because the order is itself part of the contract: the
    // canonical text writes the tables in it, starting with semesters.
    EXPECT_EQ(contract,
              QString("semesters,semester_periods,courses,course_pages,course_rules,course_rule_weeks,"
                      "calendar_exceptions,course_sessions,course_contents,review_items,"
                      "assignment_templates,assignment_template_weeks,tasks,assignment_instances,exams,"
                      "schedule_rules,schedules")
                  .split(','));

    QStringList synchronised;
    QStringList owned;
    for (const auto& definition : syncTableDefinitions()) {
        // Definitions of any other scope are passed over, so they need no place in the contract
        // and do not count among the owned tables.
        if (definition.scope != SyncDataScope::futureSyncCandidate)
            continue;
        synchronised.append(definition.name());
        const CloudTableSpec& spec = cloudSyncTable(cloudSyncTableIndex(definition.name()));
        EXPECT_EQ(spec.hasOwner(), definition.needsUserId) << definition.table;
        // A position of 0 or more means the contract has the column. The comparison works both
        // ways: a column the definition does not ask for fails just like one that is missing.
        EXPECT_EQ(spec.deletedAtColumn >= 0, definition.needsDeletedAt) << definition.table;
        EXPECT_EQ(spec.archivedAtColumn >= 0, definition.needsArchivedAt) << definition.table;
        if (spec.hasOwner())
            owned.append(spec.table);
    }
    // Only membership matters here, since the definitions may come in an order of their own.
    // Repeats are kept, so a table listed twice on one side fails as well.
    std::sort(synchronised.begin(), synchronised.end());
    std::sort(contract.begin(), contract.end());
    EXPECT_EQ(synchronised, contract);
    // Seventeen tables less the two week lists, which have no owner column.
    EXPECT_EQ(owned.size(), 15);

    // Tasks keep their own column order; the week lists are keyed by parent and week.
    const CloudTableSpec& tasks = cloudSyncTable(sync_table::tasks);
    EXPECT_EQ(tasks.columns.mid(0, 6), QString("id,title,notes,category,status,due_at").split(','));
    const CloudTableSpec& weeks = cloudSyncTable(sync_table::course_rule_weeks);
    EXPECT_EQ(weeks.keyColumns, QString("rule_id,week_number").split(','));
    EXPECT_FALSE(weeks.hasOwner());
    EXPECT_EQ(cloudSyncReferences().size(), 15u);
}

// Nearly all inputs are the sample dataset with a single change, so the refusal can be traced to
// that change. Sentence, detail and what() are checked together for each case.
TEST(SyncContractTest, RefusesEachBreachWithItsSentence)
{
    const JsonValue sample = sampleDataset().json();
    auto rowsWith = [&](const QString& table, const QString& id, const Cells& cells) {
        return sampleDataset().set(table, id, cells).json();
    };
    auto withoutColumn = [&](const QString& table, const QString& column) {
        // The row is edited in place, so every call takes a fresh sample. The table must have at
        // least one row there for front() to be valid.
        Dataset d = sampleDataset();
        d.rows(table).front().remove(column);
        return d.json();
    };
    auto withExtraColumn = [&](const QString& table, const QString& column) {
        Dataset d = sampleDataset();
        d.rows(table).front().insert(column, "b1");
        return d.json();
    };
    // Three datasets with the wrong set of tables. The renamed one still has 17 entries, with exam
    // in place of exams, so counting the tables would not be enough to refuse it. Its expected
    // detail also shows that the missing table is reported ahead of the unknown one.
    JsonObject sixteen = objectOf(sample);
    sixteen.remove("exams");
    JsonObject eighteen = objectOf(sample);
    eighteen.insert("import_batches", JsonArray{});
    JsonObject renamed = objectOf(sample);
    renamed.remove("exams");
    renamed.insert("exam", JsonArray{});

    struct Case {
        const char* name;
        JsonValue input;
        QString refusal;
        // Where the refusal says it failed (for the log and failing tests): table and column or rule.
        const char* where;
        // Without a value, no particular account is expected, but an owned row still needs an
        // owner, as the null and empty owner cases show. Only the case with another user's row
        // sets it.
        std::optional<QString> owner = std::nullopt;
    };
    // For integers, 2^53 (9007199254740992) is the first magnitude refused, with either sign. 16.0
    // is refused although it is whole, because the kind of the JSON value counts and not only its
    // amount. The duplicate cases add one row each, as the sample already holds exam ex1 and week
    // 2 of rule r1.
    const std::vector<Case> cases{
        {"a list instead of the map", JsonValue(JsonArray{}), kTablesInvalid, "the dataset is not an object"},
        {"a text instead of the map", JsonValue("{}"), kTablesInvalid, "the dataset is not an object"},
        {"16 tables", JsonValue(sixteen), kTablesInvalid, "exams: missing from the dataset"},
        {"17 tables and one more", JsonValue(eighteen), kTablesInvalid,
         "import_batches: in the dataset, but not a table of the contract"},
        {"17 entries, one unknown", JsonValue(renamed), kTablesInvalid, "exams: missing from the dataset"},
        {"a table that is not a list", withTable(sample, "exams", JsonValue(JsonObject{})), kTableNotList,
         "exams: not a list of rows"},
        {"a row that is not a map", withTable(sample, "exams", JsonValue(JsonArray{JsonValue(1)})),
         kColumnsInvalid, "exams: a row that is not an object"},
        {"a row without notes", withoutColumn("exams", "notes"), kColumnsInvalid, "exams.notes: missing from a row"},
        {"a row with a local column", withExtraColumn("courses", "import_batch_id"), kColumnsInvalid,
         "courses.import_batch_id: in a row, but not a column of the contract"},
        {"null in a required column", rowsWith("courses", "c1", {{"name", nullptr}}), kRequiredMissing,
         "courses.name: null in a column that is not nullable"},
        {"a real integer", rowsWith("semesters", "s1", {{"week_count", 16.0}}), kIntegerInvalid,
         "semesters.week_count: not an integer"},
        {"true as an integer", rowsWith("course_rules", "r1", {{"enabled", true}}), kIntegerInvalid,
         "course_rules.enabled: not an integer"},
        {"2^53", rowsWith("semesters", "s1", {{"week_count", qint64(9007199254740992LL)}}), kIntegerInvalid,
         "semesters.week_count: an integer beyond 2^53 - 1"},
        {"-2^53", rowsWith("semesters", "s1", {{"week_count", qint64(-9007199254740992LL)}}), kIntegerInvalid,
         "semesters.week_count: an integer beyond 2^53 - 1"},
        {"a text as an integer", rowsWith("semesters", "s1", {{"week_count", "16"}}), kIntegerInvalid,
         "semesters.week_count: not an integer"},
        {"a number as a text", rowsWith("courses", "c1", {{"name", 7}}), kTextInvalid, "courses.name: not a text"},
        {"a boolean as a text", rowsWith("courses", "c1", {{"code", false}}), kTextInvalid,
         "courses.code: not a text"},
        {"a null owner", rowsWith("courses", "c1", {{"user_id", nullptr}}), kOwnerMismatch,
         "courses.user_id: no owner"},
        {"an empty owner", rowsWith("courses", "c1", {{"user_id", ""}}), kOwnerMismatch, "courses.user_id: no owner"},
        {"another user's row", rowsWith("courses", "c1", {{"user_id", "user-2"}}), kOwnerMismatch,
         "courses.user_id: another account's row", kOwner},
        {"an empty id", rowsWith("exams", "ex1", {{"id", ""}}), kKeyEmpty, "exams.id: an empty key"},
        {"an empty parent in a week key", withTable(sample, "course_rule_weeks", weekRows("rule_id", "", 1)),
         kKeyEmpty, "course_rule_weeks.rule_id: an empty key"},
        {"two rows with one id", sampleDataset().add("exams", {{"id", "ex1"}}).json(), kDuplicateKey,
         "exams: two rows with one key (id)"},
        {"two week rows with one key",
         sampleDataset().add("course_rule_weeks", {{"rule_id", "r1"}, {"week_number", 2}}).json(), kDuplicateKey,
         "course_rule_weeks: two rows with one key (rule_id,week_number)"},
        // Row by row: the first row's owner fails before the second row's type.
        {"first failing row wins",
         withTable(sample, "exams",
                   JsonValue(JsonArray{JsonValue(syncRow("exams", {{"id", "x1"}, {"user_id", ""}})),
                                       JsonValue(syncRow("exams", {{"id", "x2"}, {"start_at", 1.5}}))})),
         kOwnerMismatch, "exams.user_id: no owner"},
    };
    for (const Case& c : cases) {
        // All cases run through the same checks, so the case's name is needed to tell which one
        // failed.
        SCOPED_TRACE(c.name);
        try {
            normalizeSyncTables(c.input, c.owner);
            // Reached only when nothing was thrown. It records the failure and lets the loop go on
            // with the remaining cases.
            ADD_FAILURE() << "accepted";
        } catch (const SyncFormatError& error) {
            // The sentence is the user's, unchanged; the place goes to the log and to what().
            EXPECT_EQ(error.text(), c.refusal);
            EXPECT_EQ(error.detail(), QString::fromUtf8(c.where));
            // The expected form is the sentence, one space and the detail in square brackets, so
            // an empty exam id ends in "[exams.id: an empty key]".
            EXPECT_EQ(QString::fromUtf8(error.what()), QString(c.refusal + " [" + c.where + "]"));
        }
    }
    // A name from outside is named only when it is a plain identifier, never as it came.
    JsonObject strange = objectOf(sample);
    // This name holds a space and a line break. The detail must carry a fixed phrase in its place,
    // whereas import_batches, a plain identifier, is quoted as it is in the cases above.
    strange.insert(QStringLiteral("买书 \n"), JsonArray{});
    try {
        normalizeSyncTables(JsonValue(strange));
        ADD_FAILURE() << "accepted";
    } catch (const SyncFormatError& error) {
        EXPECT_EQ(error.detail(), "(a name that is no identifier): in the dataset, but not a table of the contract");
    }
}

TEST(SyncContractTest, AcceptsTheBoundaryValues)
{
    // 9007199254740991 is 2^53 - 1, the largest magnitude accepted, tried here with both signs.
    // The added exam takes the id of course c1, which is allowed because keys have to be unique
    // only within their own table.
    const SyncTables tables =
        sampleDataset()
            .set("semesters", "s1", {{"week_count", qint64(9007199254740991LL)}})
            .set("exams", "ex1", {{"start_at", qint64(-9007199254740991LL)}})
            .add("exams", {{"id", "c1"}, {"course_id", "c2"}}) // one id in two tables
            .tables();
    EXPECT_EQ(tables.rows("semesters").front().value(u"week_count").toInteger(), 9007199254740991LL);
    // Week lists carry no owner; the expected owner applies to the owned tables only.
    EXPECT_NO_THROW(normalizeSyncTables(tables, kOwner));
    // The same rows that pass for kOwner are refused once another account is expected.
    EXPECT_EQ(formatErrorOf([&] { normalizeSyncTables(tables, QStringLiteral("user-2")); }), kOwnerMismatch);

    // A dataset without rows is valid as long as it still lists its tables; it equals a
    // default-constructed SyncTables in value and in text.
    const SyncTables empty = normalizeSyncTables(Dataset().json());
    EXPECT_EQ(syncRecordCount(empty), 0);
    EXPECT_TRUE(sameSyncTables(empty, SyncTables()));
    EXPECT_EQ(encodeSyncTables(empty), encodeSyncTables(SyncTables()));
}

TEST(SyncContractTest, RowLimitCoversAllTablesTogether)
{
    // 30000 and 20000 rows make exactly 50000, the last accepted total. Both lists stay well below
    // that on their own, so a limit applied to one table at a time would miss the next case. Week
    // rows suit this because they consist of just two columns.
    JsonValue limit = withTable(Dataset().json(), "course_rule_weeks", weekRows("rule_id", "r", 30000));
    limit = withTable(limit, "assignment_template_weeks", weekRows("template_id", "t", 20000));
    EXPECT_EQ(syncRecordCount(normalizeSyncTables(limit)), 50000);

    // Replaces the list of 20000 rows, so the total is 30000 + 20001 = 50001, one too many.
    const JsonValue over = withTable(limit, "assignment_template_weeks", weekRows("template_id", "t", 20001));
    EXPECT_EQ(formatErrorOf([&] { normalizeSyncTables(over); }), kTooManyRows);
    // The count is checked before the table's rows are looked at.
    JsonArray broken = weekRows("template_id", "t", 20001).toArray();
    // On its own, a row that is no object is refused with kColumnsInvalid. Getting kTooManyRows
    // instead shows which check comes first.
    broken.front() = JsonValue("not a row");
    EXPECT_EQ(formatErrorOf([&] { normalizeSyncTables(withTable(limit, "assignment_template_weeks",
                                                                 JsonValue(broken))); }),
              kTooManyRows);
}

TEST(SyncContractTest, ByteLimitIsOnTheUtf8CanonicalText)
{
    auto withBody = [](const QString& body) {
        return sampleDataset().set("course_pages", "pg1", {{"body_markdown", body}}).json();
    };
    // The size of everything except the body text. The characters used below need no escaping in
    // JSON, so each adds just its own UTF-8 bytes to this.
    const qint64 emptySize = encodeSyncTables(withBody("")).toUtf8().size();
    // Three UTF-8 bytes per character, one per ASCII letter.
    const qint64 room = kSyncByteLimit - emptySize;
    // Fills the room to the byte. If 100 bytes were left, this would be 33 characters of three
    // bytes and one letter: 99 + 1 = 100 bytes in only 34 characters, so a limit that counted
    // characters would not be reached.
    const QString atLimit = QString(room / 3, QChar(0x8BFE)) + QString(room % 3, QChar('a'));
    const SyncTables fits = normalizeSyncTables(withBody(atLimit));
    EXPECT_EQ(fits.canonicalSize(), kSyncByteLimit);
    EXPECT_EQ(encodeSyncTables(fits).toUtf8().size(), kSyncByteLimit);
    // One ASCII letter adds one byte, the smallest step past the limit.
    EXPECT_EQ(formatErrorOf([&] { normalizeSyncTables(withBody(atLimit + "a")); }), kTooLarge);
}

TEST(SyncContractTest, NormalFormIsSortedByKeyTextWithColumnsInContractOrder)
{
    Dataset d;
    // Rows go in out of order on purpose: week 3 before week 12, and U+FFFF before the surrogate
    // pair that has to precede it.
    d.add("course_rule_weeks", {{"rule_id", "r1"}, {"week_number", 3}})
        .add("course_rule_weeks", {{"rule_id", "r1"}, {"week_number", 12}})
        .add("exams", {{"id", QString(QChar(0xFFFF))}})
        .add("exams", {{"id", QString::fromUtf16(u"\U00010000")}})
        .add("exams", {{"id", "b"}})
        .add("exams", {{"id", "a\""}});
    // A row whose columns come in reverse order.
    JsonObject reversed;
    const JsonObject full = syncRow("exams", {{"id", "ab"}});
    const QStringList keys = full.keys();
    // Walks the keys from last to first, so the row holds the same cells with its columns the
    // wrong way round.
    for (auto it = keys.crbegin(); it != keys.crend(); ++it)
        reversed.insert(*it, full.value(*it));
    d.rows("exams").push_back(reversed);

    const SyncTables tables = d.tables();
    QStringList weekKeys;
    for (const SyncRow& row : tables.rows("course_rule_weeks"))
        weekKeys.append(row.key());
    // Keys are compared as text, not as numbers. After the common start the comparison is '1'
    // (0x31) against '3' (0x33), which puts week 12 ahead of week 3.
    EXPECT_EQ(weekKeys, QStringList({"[\"r1\",12]", "[\"r1\",3]"}));

    QStringList ids;
    for (const SyncRow& row : tables.rows("exams"))
        ids.append(row.value(u"id").toText());
    // `["a\""]` sorts after `["ab"]`? No: '\\' (0x5C) precedes 'b' (0x62). A surrogate pair
    // (0xD800) sorts below U+FFFF by code units.
    EXPECT_EQ(ids, QStringList({"a\"", "ab", "b", QString::fromUtf16(u"\U00010000"), QString(QChar(0xFFFF))}));
    // This includes the row that was inserted with its columns reversed.
    for (const SyncRow& row : tables.rows("exams"))
        EXPECT_EQ(row.toJson().keys(), cloudSyncTable(sync_table::exams).columns);

    // Any input order gives the same text.
    Dataset shuffled;
    for (const QString& table : {QString("exams"), QString("course_rule_weeks")}) {
        // A copy, so reversing it leaves d as it was. The other tables are empty in both datasets,
        // which makes their texts comparable.
        auto rows = d.rows(table);
        std::reverse(rows.begin(), rows.end());
        shuffled.rows(table) = rows;
    }
    EXPECT_EQ(encodeSyncTables(shuffled.json()), encodeSyncTables(tables));
    // Working the key out from the table's key columns must give the same text that the row itself
    // reports.
    EXPECT_EQ(syncRowKey(cloudSyncTable(sync_table::course_rule_weeks),
                         tables.rows("course_rule_weeks").front()),
              "[\"r1\",12]");
}

TEST(SyncContractTest, CanonicalTextEscapesOnlyWhatJsonDemands)
{
    const QString notes = QString::fromUtf16(u"引号\"反斜杠\\换行\n制表\t\u0001é😀") + QChar(0xD800) + "/";
    const SyncTables tables = sampleDataset().set("exams", "ex1", {{"notes", notes}}).tables();
    const QString text = encodeSyncTables(tables);
    EXPECT_TRUE(text.contains(QString::fromUtf16(u"\"notes\":\"引号\\\"反斜杠\\\\换行\\n制表\\t\\u0001é😀\\ud800/\"")))
        << text.toStdString();
    // id comes before created_at, so the columns follow the contract and not the alphabet.
    EXPECT_TRUE(text.startsWith("{\"semesters\":[{\"id\":\"s1\",\"created_at\":1000,"));
    // The same text as the generic canonical writer, its UTF-8 written straight the same, and the
    // size the dataset reports.
    EXPECT_EQ(text, tables.toJson().toText());
    EXPECT_EQ(encodeSyncTablesUtf8(tables), text.toUtf8());
    EXPECT_EQ(tables.canonicalSize(), text.toUtf8().size());
    // Read back, the text gives the same dataset.
    EXPECT_TRUE(sameSyncTables(normalizeSyncTables(JsonValue::parse(text)), tables));
}

TEST(SyncContractTest, Utf8SizeOfCanonicalTextsMatchesTheWriter)
{
    // The fixed seed gives the same texts on every run, so the round number in a failure is enough
    // to reproduce it.
    QRandomGenerator random(20250901);
    // Chosen around the points where the size changes: 0x7F takes one byte, 0x80 and 0x7FF take
    // two, 0x800 takes three. The surrogate halves may land next to each other as a pair of four
    // bytes, or alone as an escape of six. Quotes, backslashes and control characters bring in the
    // other escapes.
    const char16_t alphabet[] = {u'a', u'"', u'\\', u'\n', 0x01, 0x1F, 0x7F, 0x80, 0x7FF, 0x800,
                                 0x8BFE, 0xD83D, 0xDE00, 0xDBFF, 0xDC00, 0xFFFF, u'/'};
    for (int round = 0; round < 2000; ++round) {
        QString text;
        // Gives lengths from 0 to 7, so the empty text is covered too.
        const int length = random.bounded(8);
        for (int i = 0; i < length; ++i)
            text.append(QChar(alphabet[random.bounded(int(std::size(alphabet)))]));
        ASSERT_EQ(jsonStringUtf8Size(text), JsonValue(text).toUtf8().size()) << round;
        const SyncTables tables = sampleDataset().set("exams", "ex1", {{"notes", text}}).tables();
        ASSERT_EQ(encodeSyncTablesUtf8(tables), encodeSyncTables(tables).toUtf8()) << round;
    }
}

TEST(SyncContractTest, ExactAndSemanticEquality)
{
    const SyncTables base = sampleDataset().tables();
    // Changes only the revision and the update time. The exact comparison sees that, the semantic
    // one does not, while the new name below counts as a real change.
    const SyncTables revised = sampleDataset().set("courses", "c1", {{"revision", 2}, {"updated_at", 5000}}).tables();
    const SyncTables renamed = sampleDataset().set("courses", "c1", {{"name", "线性代数"}}).tables();
    EXPECT_FALSE(sameSyncTables(base, revised));
    EXPECT_TRUE(sync_internal::sameTables(base, revised));
    EXPECT_FALSE(sync_internal::sameTables(base, renamed));
    EXPECT_TRUE(sync_internal::sameRow(base.rows("courses").front(), revised.rows("courses").front()));
    // Tied to the sample: adding or removing a row in sampleDataset() changes this number.
    EXPECT_EQ(syncRecordCount(base), 23);

    // The semantic value drops revision and update time at every level and sorts keys.
    const JsonValue nested = JsonValue::parse(
        u"{\"z\":1,\"revision\":3,\"a\":[{\"updated_at\":4,\"y\":null,\"b\":2}],\"m\":{\"revision\":1}}");
    // The outer revision, the inner updated_at and the revision inside m are gone. A null stays,
    // and m stays as an empty object although nothing is left in it.
    EXPECT_EQ(sync_internal::semanticValue(nested).toText(), "{\"a\":[{\"b\":2,\"y\":null}],\"m\":{},\"z\":1}");
}

TEST(SyncContractTest, NaturalKeysAndIndex)
{
    // Both added rows lack part of what a natural key needs: ss9 is given no rule, and ai9 has
    // only a task.
    const SyncTables tables = sampleDataset()
                                  .add("course_sessions", {{"id", "ss9"}, {"course_id", "c1"}})
                                  .add("assignment_instances", {{"id", "ai9"}, {"course_id", "c1"}, {"task_id", "t9"}})
                                  .tables();
    // Looks the row up by id in its table's part of the index. The id must exist, since a failed
    // constFind has no value to read. The index is a temporary that lives until the return
    // expression is finished, so the row found must not be kept beyond it.
    auto keysOf = [&](const QString& table, const QString& id) {
        return sync_internal::naturalKeys(table, sync_internal::index(tables)[std::size_t(cloudSyncTableIndex(table))]
                                                     .constFind(id)
                                                     .value());
    };
    EXPECT_EQ(keysOf("courses", "c1"), QStringList({"[\"s1\",\"MATH\"]"}));
    EXPECT_EQ(keysOf("semester_periods", "p1"), QStringList({"[\"s1\",1]"}));
    EXPECT_EQ(keysOf("course_sessions", "ss1"), QStringList({"[\"r1\",\"2025-03-03\"]"}));
    EXPECT_EQ(keysOf("course_sessions", "ss9"), QStringList());
    // One row can have several natural keys: here one from the task and one from the template with
    // its number. ai9 below has only the first, because an incomplete key is left out and not
    // written with a gap.
    EXPECT_EQ(keysOf("assignment_instances", "ai1"), QStringList({"[\"t2\"]", "[\"tp1\",1]"}));
    EXPECT_EQ(keysOf("assignment_instances", "ai9"), QStringList({"[\"t9\"]"}));
    EXPECT_EQ(keysOf("schedules", "sc2"), QStringList());
    EXPECT_EQ(keysOf("exams", "ex1"), QStringList());
    // The week lists are indexed by row key.
    EXPECT_TRUE(sync_internal::index(tables)[sync_table::course_rule_weeks].contains("[\"r1\",2]"));
}

TEST(SyncContractTest, SyncExceptionCarriesItsKindAndSentence)
{
    const CloudSyncException error(CloudSyncErrorKind::versionConflict,
                                   "云端资料已被另一设备更新，本次提交未覆盖云端。请重新核对两边资料。");
    // Read through the base class, so that code which catches a VelorinError gets the same
    // sentence.
    const VelorinError& base = error;
    EXPECT_EQ(base.text(), error.message());
    EXPECT_EQ(error.kind(), CloudSyncErrorKind::versionConflict);
    // EXPECT_STREQ compares the characters; EXPECT_EQ on C strings would compare their addresses.
    EXPECT_STREQ(errorTypeName(error), "CloudSyncException");
}
