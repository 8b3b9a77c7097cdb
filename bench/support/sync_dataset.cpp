/*
 * Builds a made-up term as one JSON object that maps each synchronised table to an array of its
 * rows. A row count is first split into a shape, the shape is expanded table by table, and every
 * row passes through the same function, which lays the given cells over a full set of defaults.
 * Rows refer to each other through ids computed from loop counters, so a child row repeats the
 * format of its parent's id exactly. Nothing is random: the same owner, shape and task titles give
 * the same dataset.
 */
#include "support/sync_dataset.h"

#include "models/sync/cloud_sync_tables.h"
#include "support/plain_sync_row.h"

#include <QDate>

#include <array>

namespace velorin::bench {

// The table must be a name cloudSyncTableIndex knows, since its index picks the column description
// the defaults are made from.
JsonObject syncRow(const QString& owner, const char* table, const SyncCells& cells, qint64 updatedAt)
{
    JsonObject result = test::plainSyncRow(cloudSyncTable(cloudSyncTableIndex(QString::fromLatin1(table))), owner,
                                           1'740'000'000'000, updatedAt);
    // The cells go in after the defaults, so a caller names only the columns whose values matter
    // to it.
    for (const auto& [column, value] : cells)
        result.insert(column, value);
    return result;
}

// Integer division sets the courses and rules, and tasks absorb the remainder so the total comes
// out exact. For 5,451 rows: 27 courses with exams take 2,808, 2 personal rules take 162, the
// semester and period 2, which leaves 2,479 tasks. Below 83 rows the task count goes negative, the
// task loop does not run and the term still holds 83 rows.
SyncTermShape syncTermOfRows(int rows, int notesLength, qint64 updatedAt)
{
    SyncTermShape shape;
    shape.courses = rows / 200;
    shape.exams = shape.courses;
    shape.scheduleRules = std::max(1, rows / 2500);
    // A course is 104 rows, a personal rule 81, the semester and its period 2.
    shape.tasks = rows - 2 - 104 * shape.courses - 81 * shape.scheduleRules;
    shape.notesLength = notesLength;
    shape.updatedAt = updatedAt;
    return shape;
}

JsonValue syncTerm(const QString& owner, const SyncTermShape& shape)
{
    // One array per table, at the table's index, so rows can be added in any table order.
    std::array<JsonArray, kCloudSyncTableCount> tables;
    auto add = [&](const char* table, const SyncCells& cells) {
        tables[std::size_t(cloudSyncTableIndex(QString::fromLatin1(table)))].push_back(
            JsonValue(syncRow(owner, table, cells, shape.updatedAt)));
    };
    const QDate first(2025, 3, 1);
    add("semesters", {{"id", "s1"},
                      {"name", "2025 春"},
                      {"start_date", "2025-02-24"},
                      {"end_date", "2025-06-30"},
                      {"week1_monday", "2025-02-24"},
                      {"week_count", 20},
                      {"timezone", "Asia/Shanghai"}});
    add("semester_periods",
        {{"id", "p1"}, {"semester_id", "s1"}, {"period_number", 1}, {"start_time", "08:00"}, {"end_time", "08:45"}});
    // Each pass adds 103 rows: the course, its page and its rule, 20 weeks, 40 sessions, 20
    // contents and 20 review items. The course's exam, added further down, is the 104th that
    // syncTermOfRows counts.
    for (int c = 0; c < shape.courses; ++c) {
        const QString course = QStringLiteral("c%1").arg(c);
        const QString rule = QStringLiteral("r%1").arg(c);
        add("courses", {{"id", course},
                        {"semester_id", "s1"},
                        {"code", QStringLiteral("CODE%1").arg(c)},
                        {"name", QStringLiteral("课程 %1").arg(c)}});
        add("course_pages",
            {{"id", QStringLiteral("pg%1").arg(c)}, {"course_id", course}, {"body_markdown", "# 课程主页"}});
        add("course_rules", {{"id", rule},
                             {"course_id", course},
                             {"rule_key", QStringLiteral("rule-%1").arg(c)},
                             {"weekday", 1 + c % 7},
                             {"start_period", 1},
                             {"end_period", 2},
                             {"session_type", "lecture"},
                             {"enabled", 1}});
        // Covers the semester's week_count of 20, and the sessions' source_week runs through the
        // same 1 to 20 twice.
        for (int w = 1; w <= 20; ++w)
            add("course_rule_weeks", {{"rule_id", rule}, {"week_number", w}});
        for (int s = 0; s < 40; ++s) {
            const QString session = QStringLiteral("ss%1-%2").arg(c).arg(s);
            // Sessions start a day apart, in milliseconds. The widening of s is needed: from s =
            // 25 the product, 2,160,000,000, no longer fits a 32-bit int.
            const qint64 start = 1'740'960'000'000 + qint64(s) * 86'400'000;
            add("course_sessions", {{"id", session},
                                    {"course_id", course},
                                    {"rule_id", rule},
                                    {"origin_date", first.addDays(s).toString(Qt::ISODate)},
                                    {"source_week", 1 + s % 20},
                                    {"lesson_index", 1},
                                    {"base_start_at", start},
                                    {"base_end_at", start + 2'700'000},
                                    {"base_type", "lecture"},
                                    {"base_status", "active"},
                                    {"override_patch", "{}"}});
            if (s < 20) {
                const QString content = QStringLiteral("ct%1-%2").arg(c).arg(s);
                add("course_contents",
                    {{"id", content}, {"session_id", session}, {"title", "知识点"}, {"notes", ""}, {"position", 0}});
                add("review_items", {{"id", QStringLiteral("ri%1-%2").arg(c).arg(s)},
                                     {"content_id", content},
                                     {"status", "not_reviewed"}});
            }
        }
    }
    // Exam e points at course e, so shape.exams must not exceed shape.courses, or the last exams
    // name courses that do not exist.
    for (int e = 0; e < shape.exams; ++e)
        add("exams", {{"id", QStringLiteral("ex%1").arg(e)},
                      {"course_id", QStringLiteral("c%1").arg(e)},
                      {"title", "期中"},
                      {"exam_type", "midterm"},
                      {"start_at", qint64(1'745'000'000'000)},
                      {"end_at", qint64(1'745'007'200'000)},
                      {"location", ""},
                      {"notes", ""}});
    for (int r = 0; r < shape.scheduleRules; ++r) {
        const QString rule = QStringLiteral("sr%1").arg(r);
        add("schedule_rules", {{"id", rule},
                               {"rule_key", QStringLiteral("key-%1").arg(r)},
                               {"title", "健身"},
                               {"notes", ""},
                               {"weekday", 1 + r % 7},
                               {"valid_from", "2025-03-01"},
                               {"valid_until", "2025-06-30"},
                               {"start_time", "18:00"},
                               {"end_time", "19:00"},
                               {"end_day_offset", 0},
                               {"timezone", "Asia/Shanghai"},
                               {"enabled", 1}});
        // Day 79 after 1 March is 19 May, so all the origin dates stay within the rule's
        // valid_from and valid_until.
        for (int d = 0; d < 80; ++d)
            add("schedules", {{"id", QStringLiteral("sc%1-%2").arg(r).arg(d)},
                              {"rule_id", rule},
                              {"origin_date", first.addDays(d).toString(Qt::ISODate)},
                              {"base_title", "健身"},
                              {"base_notes", ""},
                              {"base_start_at", qint64(1'741'082'400'000)},
                              {"base_end_at", qint64(1'741'086'000'000)},
                              {"base_status", "active"},
                              {"timezone", "Asia/Shanghai"},
                              {"base_rule_revision", 1},
                              {"override_patch", "{}"}});
    }
    const QString notes(shape.notesLength, QLatin1Char('n'));
    // Numbers are padded to five digits, as in t00042, so that ids sort as text in numeric order
    // up to t99999. The title function is tested first because calling an empty std::function
    // throws.
    for (int t = 0; t < shape.tasks; ++t)
        add("tasks", {{"id", QStringLiteral("t%1").arg(t, 5, 10, QLatin1Char('0'))},
                      {"title", shape.taskTitle ? shape.taskTitle(t) : QStringLiteral("任务 %1").arg(t)},
                      {"category", "personal"},
                      {"status", "todo"},
                      {"notes", notes}});
    JsonObject object;
    // Goes through the full table list, not just the tables filled above, so a table without rows
    // still appears, with an empty array.
    for (const CloudTableSpec& spec : cloudSyncTables())
        object.insert(spec.table, JsonValue(tables[std::size_t(spec.index)]));
    return JsonValue(object);
}

} // namespace velorin::bench
