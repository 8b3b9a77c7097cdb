/*
 * Checks the task value type: how it is read from and written to a row, how a status change
 * derives a new task, and how deadlines and visibility windows are judged. Tests start from a
 * shared valid row or a review action and alter one aspect, so a failure points at that aspect.
 * Reading by column and reading through a map are run side by side and must agree, refusals
 * included. The last tests cover the enums' stored names and labels and the date and weekday
 * texts. Status changes return new tasks, so one starting value can serve several checks.
 */
#include "models/tasks/velo_task.h"
#include "platform/errors.h"
#include "platform/json_value.h"
#include "platform/sqlite.h"
#include "support/read_by_column.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace velorin;

namespace {

// Compared as a list with toMap().keys(), so the order counts as well as the names. It is not
// alphabetical.
const QStringList kPlainKeys = {"id",         "title",      "notes",        "category", "status",
                                "due_at",     "start_at",   "end_at",       "created_at",
                                "updated_at", "completed_at", "user_id",    "course_id",
                                "revision",   "deleted_at"};

// A valid stored row whose numbers the later tests rely on: due at 5'000, created at 1'000,
// updated at 2'000 and revision 2. Changing one of them shifts expected values such as revision 3
// after a status change.
RowMap plainRow()
{
    return RowMap{{"id", QString("task-1")},      {"title", QString("交作业")},
                  {"notes", QString("")},         {"category", QString("assignment")},
                  {"status", QString("todo")},    {"due_at", qint64(5'000)},
                  {"start_at", QVariant()},       {"end_at", QVariant()},
                  {"created_at", qint64(1'000)},  {"updated_at", qint64(2'000)},
                  {"completed_at", QVariant()},   {"user_id", QVariant()},
                  {"course_id", QString("course-1")}, {"revision", qint64(2)},
                  {"deleted_at", QVariant()}};
}

// Builds a task linked to a review item, with the two ends of its visibility window as the varying
// part. Either end may be missing.
VeloTask reviewAction(std::optional<qint64> from, std::optional<qint64> until)
{
    return VeloTask("task-r", "复习 极限", "", TaskCategory::study, TaskStatus::todo, std::nullopt,
                    std::nullopt, std::nullopt, 1, 1, std::nullopt, std::nullopt,
                    QString("course-1"), 1, std::nullopt, std::nullopt, QString("review-1"), from,
                    until);
}

} // namespace

TEST(VeloTaskTest, PlainTaskHasFifteenKeysAndRoundTrips)
{
    const RowMap row = plainRow();
    const VeloTask task = VeloTask::fromMap(row);
    EXPECT_EQ(task.toMap(), row);
    EXPECT_EQ(task.toMap().keys(), kPlainKeys);
    EXPECT_FALSE(task.isReviewAction());

    // Review columns read as null stay away from the map of a plain task.
    RowMap stored = row;
    stored.insert("review_item_id", QVariant());
    stored.insert("visible_from", QVariant());
    stored.insert("visible_until", QVariant());
    EXPECT_EQ(VeloTask::fromMap(stored).toMap(), row);
}

TEST(VeloTaskTest, ReviewActionHasEighteenKeys)
{
    // The missing start is deliberate. Once a review item is set, all three review keys are
    // written, and an absent bound appears as a null value instead of a missing key.
    const RowMap map = reviewAction(std::nullopt, 9).toMap();
    QStringList keys = kPlainKeys;
    keys << "review_item_id" << "visible_from" << "visible_until";
    EXPECT_EQ(map.keys(), keys);
    EXPECT_FALSE(map.value("visible_from").isValid());
    EXPECT_EQ(map.value("visible_until"), QVariant(qint64(9)));
    EXPECT_EQ(VeloTask::fromMap(map).toMap(), map);
}

TEST(VeloTaskTest, ReadsOptionalKeysAndRefusesBadOnes)
{
    // Holds the seven columns a task cannot do without. Other columns may be absent and then read
    // as no value, except the revision, which becomes 1 whether its key is missing or null.
    RowMap minimal{{"id", QString("t")},        {"title", QString("x")},
                   {"notes", QString("")},      {"category", QString("club")},
                   {"status", QString("doing")}, {"created_at", qint64(1)},
                   {"updated_at", qint64(1)}};
    const VeloTask task = VeloTask::fromMap(minimal);
    EXPECT_EQ(task.revision(), 1);
    EXPECT_EQ(task.dueAt(), std::nullopt);
    EXPECT_EQ(task.userId(), std::nullopt);
    minimal.insert("revision", QVariant());
    EXPECT_EQ(VeloTask::fromMap(minimal).revision(), 1);

    // With remove set the key is dropped from the row and value is ignored; otherwise value
    // replaces the valid one.
    struct Breakage {
        const char* key;
        QVariant value;
        bool remove;
    };
    // Enum names must match exactly, so neither a capital letter nor the display label is
    // accepted. Numbers are not converted from text: "5000" is refused as a deadline. The large
    // deadline lies one millisecond past the accepted range. A badly typed visible_from is refused
    // even though this row has no review item.
    const Breakage cases[] = {
        {"category", QString("Study"), false},  {"category", QString("学习"), false},
        {"status", QString("in_progress"), false}, {"status", QVariant(), false},
        {"title", QVariant(), false},           {"notes", QVariant(), true},
        {"created_at", QVariant(), true},       {"updated_at", QString("1"), false},
        {"due_at", QString("5000"), false},     {"due_at", qint64(8'640'000'000'000'001), false},
        {"revision", QString("2"), false},      {"course_id", qint64(3), false},
        {"visible_from", 1.5, false},
    };
    for (const Breakage& c : cases) {
        // Starts from a fresh valid row each time, so a refusal can be put down to the single
        // altered key.
        RowMap row = plainRow();
        if (c.remove)
            row.remove(c.key);
        else
            row.insert(c.key, c.value);
        EXPECT_THROW(VeloTask::fromMap(row), FormatError) << c.key;
    }
    // The oldest and latest representable instants are read.
    RowMap edge = plainRow();
    edge.insert("due_at", qint64(-8'640'000'000'000'000));
    EXPECT_EQ(VeloTask::fromMap(edge).dueAt(), -8'640'000'000'000'000);
}

// A task read straight from its query's row is the task of the same row as a map, refusals
// included, for columns of any type SQLite hands over and for columns a query leaves out.
TEST(VeloTaskTest, ARowReadByColumnIsReadAsItsRowMap)
{
    // Collects named rows of both kinds, readable and refused, so that the two ways of reading are
    // compared on each. The first two are complete tasks.
    std::vector<std::pair<std::string, RowMap>> rows{{"plain", plainRow()},
                                                     {"review action", reviewAction(3, 9).toMap()}};
    // Removing these eight keys from the fifteen leaves the seven required ones, so this row must
    // still be readable.
    RowMap minimal = plainRow();
    for (const char* key : {"due_at", "start_at", "end_at", "completed_at", "user_id", "course_id", "revision",
                            "deleted_at"})
        minimal.remove(key);
    rows.emplace_back("minimal", minimal);
    // Notes may be empty but not absent, so this row is one of the refused ones.
    RowMap noNotes = plainRow();
    noNotes.remove("notes");
    rows.emplace_back("without notes", noNotes);
    const std::pair<const char*, QVariant> breakages[] = {
        {"category", QString("Study")}, {"status", QVariant()},       {"title", QVariant()},
        {"title", qint64(7)},           {"updated_at", QString("1")}, {"created_at", 1.5},
        {"due_at", QString("5000")},    {"due_at", qint64(8'640'000'000'000'001)},
        {"revision", QString("2")},     {"course_id", qint64(3)},      {"visible_from", 1.5},
        {"user_id", QByteArray("u")},
    };
    for (const auto& [key, value] : breakages) {
        RowMap row = plainRow();
        row.insert(key, value);
        // The value's type is part of the name because title and due_at occur twice; the trace
        // then still tells the cases apart.
        rows.emplace_back(std::string(key) + " " + (value.isValid() ? value.typeName() : "NULL"), row);
    }

    // The reading's outcome: the task's map, or the refusal's text.
    const auto outcome = [](auto&& read) -> QString {
        try {
            return QString::fromUtf8(JsonValue(jsonFromRowMap(read().toMap())).toUtf8());
        } catch (const FormatError& error) {
            return QStringLiteral("refused: ") + error.text();
        }
    };
    int read = 0;
    for (const auto& [name, row] : rows) {
        SCOPED_TRACE(name);
        // Runs the reader on the query's current row, taking columns straight from the statement.
        const QString byColumn = test::readByColumn(
            row, [&](const Statement& query) { return outcome([&] { return VeloTask::fromRow(query); }); });
        // Copies the row into a map first and reads the task from that. This result is the
        // reference for the direct reading.
        const QString byMap = test::readByColumn(row, [&](const Statement& query) {
            const RowMap map = query.row();
            return outcome([&] { return VeloTask::fromMap(map); });
        });
        EXPECT_EQ(byColumn, byMap);
        read += byColumn.startsWith(QStringLiteral("refused: ")) ? 0 : 1;
    }
    // Agreement alone would also hold if both ways refused everything. Of the sixteen rows, the
    // plain, review action and minimal ones are readable; the one without notes and the twelve
    // breakages are refused.
    EXPECT_EQ(read, 3);
}

TEST(VeloTaskTest, WithStatusStampsCompletionOnlyForDone)
{
    const VeloTask open = VeloTask::fromMap(plainRow());
    // The given time becomes both completion and update time, the revision goes from 2 to 3, and
    // the creation time stays.
    const VeloTask done = open.withStatus(TaskStatus::done, 7'000);
    EXPECT_EQ(done.status(), TaskStatus::done);
    EXPECT_EQ(done.completedAt(), 7'000);
    EXPECT_EQ(done.updatedAt(), 7'000);
    EXPECT_EQ(done.revision(), 3);
    EXPECT_EQ(done.createdAt(), 1'000);
    // Marking a finished task done again stamps the new time; the first completion time is not
    // kept.
    EXPECT_EQ(done.withStatus(TaskStatus::done, 8'000).completedAt(), 8'000);
    // Leaving done clears the completion time, for a reopened task as for a cancelled one. Both
    // start from the same unchanged done value, so the revision here is 3 + 1 = 4.
    const VeloTask reopened = done.withStatus(TaskStatus::todo, 9'000);
    EXPECT_EQ(reopened.completedAt(), std::nullopt);
    EXPECT_EQ(reopened.revision(), 4);
    EXPECT_EQ(done.withStatus(TaskStatus::cancelled, 9'000).completedAt(), std::nullopt);

    // The review link and window must survive the copy, or a review action would turn into a plain
    // task on its first status change.
    const VeloTask review = reviewAction(1, 9).withStatus(TaskStatus::doing, 5);
    EXPECT_EQ(review.reviewItemId(), QString("review-1"));
    EXPECT_EQ(review.visibleUntil(), 9);
}

TEST(VeloTaskTest, OverdueAndExecutionWindow)
{
    const VeloTask open = VeloTask::fromMap(plainRow()); // due 5000
    // The deadline itself still counts as on time: 5'000 is not overdue, 5'001 is. Finished and
    // cancelled tasks are not overdue even when the deadline has passed.
    EXPECT_FALSE(open.isOverdue(5'000));
    EXPECT_TRUE(open.isOverdue(5'001));
    EXPECT_TRUE(open.withStatus(TaskStatus::doing, 1).isOverdue(5'001));
    EXPECT_FALSE(open.withStatus(TaskStatus::done, 1).isOverdue(5'001));
    EXPECT_FALSE(open.withStatus(TaskStatus::cancelled, 1).isOverdue(5'001));
    RowMap noDue = plainRow();
    noDue.insert("due_at", QVariant());
    EXPECT_FALSE(VeloTask::fromMap(noDue).isOverdue(9'999'999));

    // A plain task has no window to miss, so even a time before the epoch lies within it.
    EXPECT_TRUE(open.inExecutionWindow(-1));
    // The start is included and the end is not: with 100 to 200, time 199 is inside and 200 is
    // outside.
    const VeloTask review = reviewAction(100, 200);
    EXPECT_FALSE(review.inExecutionWindow(99));
    EXPECT_TRUE(review.inExecutionWindow(100));
    EXPECT_TRUE(review.inExecutionWindow(199));
    EXPECT_FALSE(review.inExecutionWindow(200));
    // For a review action a missing bound does not mean an open end. The task is then outside its
    // window even at 150, which the other bound would allow.
    EXPECT_FALSE(reviewAction(std::nullopt, 200).inExecutionWindow(150));
    EXPECT_FALSE(reviewAction(100, std::nullopt).inExecutionWindow(150));
}

TEST(VeloTaskTest, WithAssignmentAttachesTheInstanceOnly)
{
    const VeloTask task = VeloTask::fromMap(plainRow());
    const AssignmentInstance instance(RecordMeta("i-1", 1, 1, 1, std::nullopt), "course-1",
                                      "task-1", std::nullopt, std::nullopt, std::nullopt, {}, {});
    // The instance travels with the task but stays out of its map, so writing the task's row does
    // not store it. A status change must carry it along.
    const VeloTask linked = task.withAssignment(instance);
    ASSERT_TRUE(linked.assignment().has_value());
    EXPECT_EQ(linked.assignment()->id(), "i-1");
    EXPECT_EQ(linked.toMap(), task.toMap());
    EXPECT_TRUE(linked.withStatus(TaskStatus::done, 1).assignment().has_value());
}

TEST(TaskEnumsTest, StoredNamesAndLabels)
{
    const std::pair<TaskCategory, const char*> categories[] = {
        {TaskCategory::study, "学习"}, {TaskCategory::assignment, "作业"},
        {TaskCategory::administrative, "学校事务"}, {TaskCategory::club, "社团"},
        {TaskCategory::personal, "个人"}};
    // Label and stored name are separate texts. The name has to lead back to the same value, since
    // that is how a stored row is read.
    for (const auto& [category, text] : categories) {
        EXPECT_EQ(label(category), QString::fromUtf8(text));
        EXPECT_EQ(taskCategoryFromName(name(category)), category);
    }
    const std::pair<TaskStatus, const char*> statuses[] = {
        {TaskStatus::todo, "待办"}, {TaskStatus::doing, "进行中"}, {TaskStatus::done, "已完成"},
        {TaskStatus::cancelled, "已取消"}};
    for (const auto& [status, text] : statuses) {
        EXPECT_EQ(label(status), QString::fromUtf8(text));
        EXPECT_EQ(taskStatusFromName(name(status)), status);
    }
    EXPECT_EQ(name(TaskStatistic::completedToday), "completedToday");
    EXPECT_EQ(name(TaskFilter::noDue), "noDue");
}

TEST(DateFormatTest, FormatDateAndWeekdayUseTheValuesOwnFields)
{
    // Zones matter here: 07:05 on Monday 9 March in Shanghai is 23:05 on Sunday in UTC, so
    // converting the value first would change both the time and the weekday.
    const QTimeZone shanghai("Asia/Shanghai");
    struct Case {
        QDateTime value;
        const char* formatted;
        const char* day;
    };
    // Month, day, hour and minute are padded to two digits, but the year is not padded to four:
    // the year 987 is written with three digits. The New York midnight must stay 00:00, although
    // it is 04:00 in UTC.
    const Case cases[] = {
        {QDateTime(QDate(2026, 3, 9), QTime(7, 5), shanghai), "2026/03/09 07:05", "周一"},
        {QDateTime(QDate(2026, 9, 14), QTime(8, 5), shanghai), "2026/09/14 08:05", "周一"},
        {QDateTime(QDate(2026, 9, 20), QTime(23, 59), shanghai), "2026/09/20 23:59", "周日"},
        {QDateTime(QDate(2026, 9, 19), QTime(0, 0), QTimeZone("America/New_York")), "2026/09/19 00:00", "周六"},
        {QDateTime(QDate(987, 3, 5), QTime(12, 0), Qt::UTC), "987/03/05 12:00", "周一"},
        {QDateTime(QDate(2026, 12, 31), QTime(18, 30), Qt::UTC), "2026/12/31 18:30", "周四"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatDate(c.value), c.formatted);
        EXPECT_EQ(weekday(c.value), QString::fromUtf8(c.day)) << c.formatted;
    }
}
