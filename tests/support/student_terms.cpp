/*
 * Builds a large, repeatable dataset in memory and derives edits that refer to its rows. Ids are
 * computed from a row kind and a number, so the edits name rows by repeating the numbering instead
 * of searching the data; a change to the numbering or to the rule for which tasks get a course
 * must be made in both places. The same edit list can then be applied to the JSON form or to a
 * database, with the same effect on text, revision and update time.
 */
#include "support/student_terms.h"

#include "models/sync/cloud_sync_tables.h"
#include "platform/sqlite.h"
#include "support/plain_sync_row.h"

#include <QDate>
#include <QHash>

#include <array>
#include <utility>

namespace velorin::test {

namespace {

using TermCells = std::vector<std::pair<const char*, JsonValue>>;

// Milliseconds since the epoch; also the day from which the due dates of the plain tasks are
// counted.
constexpr qint64 kCreated = 1'740'000'000'000;
constexpr qint64 kDay = 86'400'000;

// A UUID v4 text that names the kind of row and its number, so that the data is the same in every
// run and every id has the length of a real one.
QString uuidLike(int kind, int n)
{
    // For kind 10 and n = 7 this gives 5e1d000a-0007-400a-8007-00000000d893, where the last group
    // is 7 * 7919 + 10 = 55443 in hex. The second and fourth groups wrap for large n, so the last
    // one, which takes n whole, keeps ids of a kind distinct.
    return QStringLiteral("%1-%2-4%3-8%4-%5")
        .arg(quint32(0x5e1d0000u + quint32(kind)), 8, 16, QLatin1Char('0'))
        .arg(n % 0x10000, 4, 16, QLatin1Char('0'))
        .arg(kind, 3, 16, QLatin1Char('0'))
        .arg(n % 0x1000, 3, 16, QLatin1Char('0'))
        .arg(qint64(n) * 7919 + kind, 12, 16, QLatin1Char('0'));
}

// The value becomes part of the generated ids, so inserting a kind in the middle changes the ids
// of those after it.
enum Kind { semester = 1, period, course, page, rule, session, content, review, exam, task, personalRule, event };

// Collects rows in one list per table, in the order they are added. Each term appends to the same
// lists, and the result is read once all terms are in.
class Terms {
public:
    explicit Terms(QString owner) : owner_(std::move(owner)) {}

    // Every contract column gets a plain value, then the cells.
    void add(const char* table, const TermCells& cells)
    {
        // The name must be that of a contract table: its index picks both the column list and the
        // row list.
        const int index = cloudSyncTableIndex(QString::fromLatin1(table));
        const CloudTableSpec& spec = cloudSyncTable(index);
        JsonObject row = plainSyncRow(spec, owner_, kCreated, kCreated);
        for (const auto& [column, value] : cells)
            row.insert(QString::fromLatin1(column), value);
        tables_[std::size_t(index)].push_back(JsonValue(std::move(row)));
    }

    // Adds one term, parents before the rows that point at them. Row numbers are t times a factor
    // plus a counter, and each counter must stay below its factor or two terms would share ids:
    // courses use t * 100 + 0..19, and plain tasks t * 10000 + 0..3599.
    void term(int t)
    {
        // 182 days are 26 whole weeks, so each term starts on a Monday like the first: term 0 on
        // 2025-02-24, term 1 on 2025-08-25. That keeps week1_monday true.
        const QDate first = QDate(2025, 2, 24).addDays(qint64(t) * 182);
        const QString semesterId = uuidLike(semester, t);
        add("semesters", {{"id", semesterId},
                          {"name", QStringLiteral("第 %1 学期").arg(t + 1)},
                          {"start_date", first.toString(Qt::ISODate)},
                          {"end_date", first.addDays(20 * 7 - 1).toString(Qt::ISODate)},
                          {"week1_monday", first.toString(Qt::ISODate)},
                          {"week_count", 20},
                          {"timezone", "Asia/Shanghai"}});
        // Period 1 runs from 08:00 to 08:45 and period 10 from 17:00 to 17:45.
        for (int p = 1; p <= 10; ++p)
            add("semester_periods", {{"id", uuidLike(period, t * 100 + p)},
                                     {"semester_id", semesterId},
                                     {"period_number", p},
                                     {"start_time", QStringLiteral("%1:00").arg(7 + p, 2, 10, QLatin1Char('0'))},
                                     {"end_time", QStringLiteral("%1:45").arg(7 + p, 2, 10, QLatin1Char('0'))}});
        // Counts across all courses of the term, not per course, because it numbers the knowledge
        // points below.
        int reviews = 0;
        for (int c = 0; c < 20; ++c) {
            const int cn = t * 100 + c;
            const QString courseId = uuidLike(course, cn);
            add("courses", {{"id", courseId},
                            {"semester_id", semesterId},
                            {"code", QStringLiteral("C%1").arg(cn)},
                            {"name", QStringLiteral("课程 %1").arg(cn)},
                            {"teacher", QStringLiteral("老师 %1").arg(c)},
                            {"color", "#5c9273"}});
            add("course_pages", {{"id", uuidLike(page, cn)},
                                 {"course_id", courseId},
                                 {"body_markdown", QStringLiteral("# 课程 %1\n\n每周复习，按时提交作业。").arg(cn)}});
            // The exam lasts 7,200,000 ms, two hours, and moves by 182 days per term as the
            // semester does.
            add("exams", {{"id", uuidLike(exam, cn)},
                          {"course_id", courseId},
                          {"title", "期中"},
                          {"exam_type", "midterm"},
                          {"start_at", qint64(1'745'000'000'000) + qint64(t) * 182 * kDay},
                          {"end_at", qint64(1'745'007'200'000) + qint64(t) * 182 * kDay},
                          {"location", "教学楼 A101"},
                          {"notes", ""}});
            for (int r = 0; r < 3; ++r) {
                const int rn = cn * 10 + r;
                const QString ruleId = uuidLike(rule, rn);
                // The three rules of a course take periods 1-2, 4-5 and 7-8, so they never
                // overlap, and the weekday stays within 1 to 5: course 4 with r = 2 gets 1 + 6 % 5
                // = 2.
                add("course_rules", {{"id", ruleId},
                                     {"course_id", courseId},
                                     {"rule_key", QStringLiteral("rule-%1").arg(rn)},
                                     {"weekday", 1 + (c + r) % 5},
                                     {"start_period", 1 + r * 3},
                                     {"end_period", 2 + r * 3},
                                     {"session_type", "lecture"},
                                     {"location", "教学楼 A101"},
                                     {"enabled", 1}});
                for (int w = 1; w <= 20; ++w) {
                    // This row is given no id; the rule and the week together identify it.
                    add("course_rule_weeks", {{"rule_id", ruleId}, {"week_number", w}});
                    // Two digits are left for the week: rule 12 in week 7 is number 1207.
                    const QString sessionId = uuidLike(session, rn * 100 + w);
                    const qint64 start = 1'740'960'000'000 + (qint64(t) * 182 + qint64(w) * 7 + r) * kDay;
                    add("course_sessions", {{"id", sessionId},
                                            {"course_id", courseId},
                                            {"rule_id", ruleId},
                                            {"origin_date", first.addDays(qint64(w - 1) * 7 + r).toString(Qt::ISODate)},
                                            {"source_week", w},
                                            {"lesson_index", 1},
                                            {"base_start_at", start},
                                            {"base_end_at", start + 2'700'000},
                                            {"base_location", "教学楼 A101"},
                                            {"base_type", "lecture"},
                                            {"base_status", "active"},
                                            {"override_patch", "{}"}});
                    // Every third session of the first two rules has a knowledge point.
                    if (r < 2 && w % 3 == 0 && reviews < 400) {
                        // The counter restarts with each term, and t * 1000 keeps the numbers
                        // apart: the sixth point of term 1 is 1005.
                        const int kn = t * 1000 + reviews++;
                        const QString contentId = uuidLike(content, kn);
                        const QString reviewId = uuidLike(review, kn);
                        add("course_contents", {{"id", contentId},
                                                {"session_id", sessionId},
                                                {"title", QStringLiteral("知识点 %1").arg(kn)},
                                                {"notes", "课后整理笔记"},
                                                {"position", 0}});
                        // Content points at its session, the review at the content and the task
                        // below at the review, so all three ids have to come from the same point.
                        add("review_items", {{"id", reviewId}, {"content_id", contentId}, {"status", "not_reviewed"}});
                        // Numbers from 9000 up stay clear of the plain tasks, which end at 3599:
                        // point 1005 of term 1 becomes task 10000 + 9000 + 5 = 19005. The task can
                        // be seen from the start of the session until two days later.
                        add("tasks", {{"id", uuidLike(task, t * 10000 + 9000 + kn % 1000)},
                                      {"title", QStringLiteral("复习 知识点 %1").arg(kn)},
                                      {"notes", ""},
                                      {"category", "study"},
                                      {"status", "todo"},
                                      {"course_id", courseId},
                                      {"review_item_id", reviewId},
                                      {"visible_from", start},
                                      {"visible_until", start + 2 * kDay}});
                    }
                }
            }
        }
        // 3,600 more tasks: every fifth of a course, the rest personal.
        for (int n = 0; n < 3600; ++n) {
            // The remainders are independent of each other, so every mix of category and status
            // occurs: n = 15 is a finished study task, n = 5 an open one. Due dates repeat after
            // 120 days.
            TermCells cells{{"id", uuidLike(task, t * 10000 + n)},
                            {"title", QStringLiteral("任务 %1").arg(t * 10000 + n)},
                            {"notes", QStringLiteral("备注 %1").arg(n)},
                            {"category", n % 5 == 0 ? "study" : "personal"},
                            {"status", n % 3 == 0 ? "done" : "todo"},
                            {"due_at", kCreated + qint64(n % 120) * kDay}};
            // Only finished tasks get a completion time, and it equals the due time.
            if (n % 3 == 0)
                cells.emplace_back("completed_at", kCreated + qint64(n % 120) * kDay);
            // The condition must match the one for "study" above, and diverging() relies on it to
            // find tasks without a course. As n is a multiple of 5 here, n % 20 is 0, 5, 10 or 15:
            // task 25 belongs to course 5 of the term.
            if (n % 5 == 0)
                cells.emplace_back("course_id", uuidLike(course, t * 100 + n % 20));
            add("tasks", cells);
        }
        for (int r = 0; r < 17; ++r) {
            // Leaves two digits for the rule, and the event ids below leave two more for the day:
            // day 7 of rule 103 is event 10307.
            const int rn = t * 100 + r;
            const QString ruleId = uuidLike(personalRule, rn);
            add("schedule_rules", {{"id", ruleId},
                                   {"rule_key", QStringLiteral("personal-%1").arg(rn)},
                                   {"title", QStringLiteral("安排 %1").arg(rn)},
                                   {"notes", ""},
                                   {"weekday", 1 + r % 7},
                                   {"valid_from", first.toString(Qt::ISODate)},
                                   {"valid_until", first.addDays(20 * 7 - 1).toString(Qt::ISODate)},
                                   {"start_time", "18:00"},
                                   {"end_time", "19:00"},
                                   {"end_day_offset", 0},
                                   {"timezone", "Asia/Shanghai"},
                                   {"enabled", 1}});
            for (int d = 0; d < 80; ++d) {
                // The base time falls at 10:00 UTC, which is 18:00 in Shanghai, the rule's
                // start_time; an event ends 3,600,000 ms later, at 19:00.
                const qint64 start = 1'741'082'400'000 + (qint64(t) * 182 + d) * kDay;
                add("schedules", {{"id", uuidLike(event, rn * 100 + d)},
                                  {"rule_id", ruleId},
                                  {"origin_date", first.addDays(d).toString(Qt::ISODate)},
                                  {"base_title", QStringLiteral("安排 %1").arg(rn)},
                                  {"base_notes", ""},
                                  {"base_start_at", start},
                                  {"base_end_at", start + 3'600'000},
                                  {"base_status", "active"},
                                  {"timezone", "Asia/Shanghai"},
                                  {"base_rule_revision", 1},
                                  {"override_patch", "{}"}});
            }
        }
    }

    // Every contract table gets an entry, with an empty list when no row was added to it.
    JsonValue json() const
    {
        JsonObject object;
        for (const CloudTableSpec& spec : cloudSyncTables())
            object.insert(spec.table, JsonValue(tables_[std::size_t(spec.index)]));
        return JsonValue(std::move(object));
    }

private:
    QString owner_;
    // Indexed by the contract's table index, in add() as in json().
    std::array<JsonArray, kCloudSyncTableCount> tables_;
};

} // namespace

// Equal arguments give equal data, since nothing here reads a clock or a random source. With terms
// at 0 or below, all tables are present but empty.
JsonValue studentTerms(const QString& owner, int terms)
{
    Terms data(owner);
    for (int t = 0; t < terms; ++t)
        data.term(t);
    return data.json();
}

// Needs data with at least one term, as all edits name rows of term 0. The i-th personal task
// skips the multiples of 5: i = 0..3 give tasks 1..4 and i = 4 gives 6. The 3,600 plain tasks hold
// 2,880 such tasks, and 200 of them go to the retitled ones, so conflicting may be at most 2,680.
TermEdits diverging(int conflicting)
{
    TermEdits edits;
    // Personal tasks of the first term: n % 5 != 0.
    auto personalTask = [](int i) { return uuidLike(task, (i / 4) * 5 + 1 + i % 4); };
    // Both sides change the same column of the same task to different texts, which is what makes
    // it a conflict.
    for (int i = 0; i < conflicting; ++i) {
        const QString id = personalTask(i);
        edits.local.push_back({QStringLiteral("tasks"), id, QStringLiteral("notes"), QStringLiteral("本机备注 %1").arg(i)});
        edits.remote.push_back({QStringLiteral("tasks"), id, QStringLiteral("notes"), QStringLiteral("云端备注 %1").arg(i)});
    }
    // Starts where the conflicting tasks end, so no task is edited twice on this side.
    for (int i = conflicting; i < conflicting + 200; ++i)
        edits.local.push_back(
            {QStringLiteral("tasks"), personalTask(i), QStringLiteral("title"), QStringLiteral("本机标题 %1").arg(i)});
    // Takes the first 40 days of one rule after another: i = 85 is rule 2, day 5, event 205. These
    // rows have no local edit.
    for (int i = 0; i < 150; ++i)
        edits.remote.push_back({QStringLiteral("schedules"), uuidLike(event, (i / 40) * 100 + i % 40),
                                QStringLiteral("base_notes"), QStringLiteral("云端 %1").arg(i)});
    return edits;
}

// Works on a copy and leaves the input as it was. Edits are grouped by row first, so each table is
// walked once however many edits there are; an edit that matches no row has no effect.
JsonValue edited(const JsonValue& terms, const std::vector<TermEdit>& edits, qint64 at)
{
    QHash<QString, std::vector<const TermEdit*>> byRow;
    // The map holds pointers into the caller's list, which outlives it. Edits of one row keep
    // their order.
    for (const TermEdit& edit : edits)
        byRow[edit.table + u'/' + edit.id].push_back(&edit);
    JsonObject tables = terms.toObject();
    for (const CloudTableSpec& spec : cloudSyncTables()) {
        JsonArray rows = tables.value(spec.table).toArray();
        bool changed = false;
        for (JsonValue& entry : rows) {
            JsonObject row = entry.toObject();
            const JsonValue id = row.value(QStringLiteral("id"));
            // A row without a text id cannot be named by an edit, so it stays unchanged.
            if (!id.isString())
                continue;
            const auto found = byRow.constFind(spec.table + u'/' + id.toString());
            if (found == byRow.constEnd())
                continue;
            for (const TermEdit* edit : *found) {
                row.insert(edit->column, edit->text);
                // Raised once per edit, not once per row: two edits of a row at revision 1 leave
                // it at 3, as two updates would in the database.
                row.insert(QStringLiteral("revision"), row.value(QStringLiteral("revision")).toInteger() + 1);
                row.insert(QStringLiteral("updated_at"), at);
            }
            entry = JsonValue(std::move(row));
            changed = true;
        }
        // The rows were changed in a separate list, so they must be put back to take effect.
        if (changed)
            tables.insert(spec.table, JsonValue(std::move(rows)));
    }
    return JsonValue(std::move(tables));
}

// The counterpart of edited() for a database. An id that no row has updates nothing and raises no
// error.
void applyEdits(Database& db, const std::vector<TermEdit>& edits, qint64 at)
{
    db.transaction([&](Transaction& tx) {
        for (const TermEdit& edit : edits) {
            // Table and column names are the fixture's own constants.
            tx.execute(QStringLiteral("UPDATE ") + edit.table + QStringLiteral(" SET ") + edit.column
                           + QStringLiteral(" = ?, revision = revision + 1, updated_at = ? WHERE id = ?"),
                       {edit.text, at, edit.id});
        }
    });
}

} // namespace velorin::test
