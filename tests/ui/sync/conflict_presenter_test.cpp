// The readable form of sync datasets: names for references, times in the zone of their semester
// or event, words for stored names, and the snapshot panel's paging.

#include "unit/sync/sync_builders.h"

#include "models/tasks/velo_task.h"
#include "support/fixed_device_zone.h"
#include "support/widget_driver.h"
#include "ui/sync/cloud_conflict_presenter.h"
#include "ui/sync/snapshot_panel.h"
#include "ui/widgets/collapsible_section.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// 2026-09-14 00:05 UTC.
constexpr qint64 kInstant = 1789344300000;

// The zone is built on the first call and shared by the tests after that, so the reference stays
// valid until the program ends. Berlin is two hours ahead of UTC on the date of kInstant: a time
// shown as 02:05 came from the device zone, 08:05 from Asia/Shanghai and 00:05 from UTC.
const FixedDeviceZone& deviceZone()
{
    static const FixedDeviceZone zone("Europe/Berlin");
    return zone;
}

// Labels are searched in order and the first match wins. A record without the label gives a marker
// that no expectation here uses, so a dropped field fails the test and can't be taken for an empty
// value.
QString field(const CloudDisplayRecord& record, const QString& label)
{
    for (const CloudDisplayField& f : record.fields)
        if (f.label == label)
            return f.value;
    return QStringLiteral("<none>");
}

// The record whose title starts with the prefix.
CloudDisplayRecord recordOf(const SyncTables& tables, const QString& prefix, const SyncTables* reference = nullptr)
{
    // Without a reference the presenter can resolve names and zones only from the tables it shows.
    const CloudConflictPresenter presenter(tables, reference, deviceZone());
    // The argument is far above the number of rows a caller here adds, so the search sees every
    // record of its dataset.
    for (const CloudDisplayRecord& record : presenter.records(1000))
        if (record.title.startsWith(prefix))
            return record;
    // With no matching title the record has no fields, and the caller's field() lookups then
    // answer with the marker.
    return {};
}

// Zone lookups in these tests run from a row's course_id to course c1 and on to semester s1, which
// holds Asia/Shanghai. Changing either id breaks that chain, and times fall back to another zone.
Dataset semesterAndCourse()
{
    Dataset d;
    d.add("semesters", {{"id", "s1"}, {"name", "2026 秋"}, {"timezone", "Asia/Shanghai"}})
        .add("courses", {{"id", "c1"}, {"semester_id", "s1"}, {"name", "高等数学"}});
    return d;
}

// A conflict on a column shows as its labelled field; a column with neither a label nor a place
// among the columns shown by no field would drop out of every conflict without a word.
TEST(CloudConflictWords, EveryContractColumnHasALabelOrIsUnlabelledOnPurpose)
{
    // Gaps are gathered over all tables before the one expectation, so a single run names each
    // column that still needs words.
    QStringList missing;
    for (const CloudTableSpec& spec : cloudSyncTables()) {
        // The week lists are never records: their rows are the 适用周次 field of their parent.
        if (!spec.hasId())
            continue;
        for (const QString& column : spec.columns) {
            if (!cloudFieldLabel(column) && !cloudUnlabelledColumns().contains(column))
                missing.append(spec.table + u'.' + column);
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", ")).toStdString()
                                   << ": no conflict words. Give the column a label in labels() of "
                                      "app/ui/sync/cloud_conflict_presenter.cpp, or list it in kHidden there if no "
                                      "field is to show it.";
}

// A zone that was never given and a zone that can't be found are treated differently: the first
// falls back to the device's zone, the second to UTC, and each result says which zone was used.
TEST(CloudDisplayTime, ZonesAndTheirFallbacks)
{
    // 00:05 UTC plus eight hours.
    EXPECT_EQ(cloudDisplayTime(kInstant, QStringLiteral("Asia/Shanghai"), deviceZone()),
              QStringLiteral("2026-09-14 08:05（Asia/Shanghai）"));
    EXPECT_EQ(cloudDisplayTime(kInstant, std::nullopt, deviceZone()), QStringLiteral("2026-09-14 02:05（本机时区）"));
    // The name has the shape of a zone but no zone data, so the instant is written in UTC and not
    // in Berlin time, which would read 02:05.
    EXPECT_EQ(cloudDisplayTime(kInstant, QStringLiteral("Mars/Olympus"), deviceZone()),
              QStringLiteral("2026-09-14 00:05（UTC（原时区暂不可用））"));
}

// The shown tables hold nothing but the session. Its course name and time zone can therefore come
// only from the reference tables.
TEST(CloudConflictPresenter, SessionsTakeTheirPatchAndTheSemesterZoneFromTheReference)
{
    Dataset reference = semesterAndCourse();
    Dataset shown;
    shown.add("course_sessions", {{"id", "x1"}, {"course_id", "c1"}, {"origin_date", "2026-09-14"},
                                  {"lesson_index", 3}, {"base_start_at", kInstant}, {"base_end_at", kInstant + 2700000},
                                  {"base_location", "A101"}, {"base_type", "lecture"}, {"base_status", "active"},
                                  {"override_patch", R"({"location":"B201","start_at":null})"}});
    // Held in a local because the presenter receives its address, which must stay valid while the
    // record is built.
    const SyncTables referenceTables = reference.tables();
    const CloudDisplayRecord record = recordOf(shown.tables(), QStringLiteral("课次"), &referenceTables);
    // The title joins the course name found through the reference, the origin date and the lesson
    // index.
    EXPECT_EQ(record.title, QStringLiteral("课次 · 高等数学 · 2026-09-14 · 第3次"));
    // The patch has a location, so it wins over the base value A101.
    EXPECT_EQ(field(record, QStringLiteral("实际地点")), QStringLiteral("B201"));
    // A key that is present with null clears the value. It doesn't fall back to base_start_at, as
    // an absent key would.
    EXPECT_EQ(field(record, QStringLiteral("实际开始时间")), QStringLiteral("未设置"));
    // The patch has no end, so the base end is used: 2,700,000 ms is 45 minutes, which takes 08:05
    // to 08:50.
    EXPECT_EQ(field(record, QStringLiteral("实际结束时间")), QStringLiteral("2026-09-14 08:50（Asia/Shanghai）"));
    // The planned start ignores the patch and keeps its time even though the actual start was
    // cleared.
    EXPECT_EQ(field(record, QStringLiteral("规则原定开始时间")), QStringLiteral("2026-09-14 08:05（Asia/Shanghai）"));
    EXPECT_EQ(field(record, QStringLiteral("实际上课类型")), QStringLiteral("讲课"));
    EXPECT_EQ(field(record, QStringLiteral("单次修改")), QStringLiteral("地点、开始时间"));
    // A null value is 未设置 before any reference rule applies.
    EXPECT_EQ(field(record, QStringLiteral("来源规则")), QStringLiteral("未设置"));
}

// One dataset carries an odd value in several tables at once. Each record is then picked by the
// start of its title, so the titles must stay distinct.
TEST(CloudConflictPresenter, ValuesOfOddDataHaveTheirWords)
{
    Dataset d = semesterAndCourse();
    // The patch lacks its closing brace on purpose, and base_status holds a word outside the
    // occurrence states.
    d.add("schedules", {{"id", "sc1"}, {"base_title", "健身"}, {"base_start_at", kInstant}, {"base_end_at", kInstant},
                        {"base_status", "archived"}, {"timezone", "Asia/Shanghai"},
                        {"override_patch", R"({"timezone":"Europe/London")"}})
        .add("schedule_rules", {{"id", "sr1"}, {"title", "跑步"}, {"weekday", 8}, {"enabled", 0}, {"end_day_offset", 1},
                                {"timezone", "Asia/Shanghai"}})
        .add("course_pages", {{"id", "pg1"}, {"course_id", "c1"}, {"body_markdown", "见 [讲义](attachment:ab-12.pdf)"}})
        .add("course_rules", {{"id", "r1"}, {"course_id", "c1"}, {"rule_key", "mon"}, {"weekday", 0}})
        .add("course_rule_weeks", {{"rule_id", "r1"}, {"week_number", 3}})
        .add("course_rule_weeks", {{"rule_id", "r1"}, {"week_number", 1}})
        .add("course_rule_weeks", {{"rule_id", "r1"}, {"week_number", 2}})
        .add("assignment_templates", {{"id", "tp1"}, {"course_id", "c1"}, {"title_pattern", "作业"}})
        .add("tasks", {{"id", "t1"}, {"title", "买书"}, {"course_id", "c9"}, {"due_at", kInstant}});
    const SyncTables tables = d.tables();

    // An unparsable patch counts as empty; an unknown status is 其他.
    const CloudDisplayRecord schedule = recordOf(tables, QStringLiteral("个人安排 ·"));
    EXPECT_EQ(field(schedule, QStringLiteral("单次修改")), QStringLiteral("无"));
    EXPECT_EQ(field(schedule, QStringLiteral("实际状态")), QStringLiteral("其他"));
    // The row's own zone applies. Had Europe/London been taken from the broken patch, the time
    // would read 01:05.
    EXPECT_EQ(field(schedule, QStringLiteral("实际开始时间")), QStringLiteral("2026-09-14 08:05（Asia/Shanghai）"));

    const CloudDisplayRecord rule = recordOf(tables, QStringLiteral("个人安排规则"));
    // Weekday 8 lies past the end of the week; the course rule below covers the other side with 0.
    EXPECT_EQ(field(rule, QStringLiteral("星期")), QStringLiteral("日期无效"));
    EXPECT_EQ(field(rule, QStringLiteral("规则状态")), QStringLiteral("已停止"));
    EXPECT_EQ(field(rule, QStringLiteral("跨日方式")), QStringLiteral("次日结束"));

    // The link text stays, while the target with the attachment's name is replaced by words.
    EXPECT_EQ(field(recordOf(tables, QStringLiteral("课程主页")), QStringLiteral("主页正文")),
              QStringLiteral("见 [讲义](本机附件引用)"));
    const CloudDisplayRecord courseRule = recordOf(tables, QStringLiteral("排课规则"));
    // The rows were added as 3, 1, 2, so this also checks that weeks are sorted by number.
    EXPECT_EQ(field(courseRule, QStringLiteral("适用周次")), QStringLiteral("1、2、3"));
    EXPECT_EQ(field(courseRule, QStringLiteral("星期")), QStringLiteral("日期无效"));
    // The template has no week rows, which shows as a word and not as an empty value.
    EXPECT_EQ(field(recordOf(tables, QStringLiteral("作业模板")), QStringLiteral("适用周次")), QStringLiteral("无"));

    const CloudDisplayRecord task = recordOf(tables, QStringLiteral("任务 · 买书"));
    // Course c9 is not in the dataset. The field says so in words and doesn't show the bare id.
    EXPECT_EQ(field(task, QStringLiteral("所属课程")), QStringLiteral("关联资料未包含在此版本中"));
    // With the course missing there is no semester to take a zone from, so the device zone is
    // used.
    EXPECT_EQ(field(task, QStringLiteral("截止时间")), QStringLiteral("2026-09-14 02:05（本机时区）"));
}

// A week row whose rule is absent has no record to appear in. Count and list must agree on that.
TEST(CloudConflictPresenter, WeekRowsAloneAreNoRecords)
{
    Dataset d;
    d.add("course_rule_weeks", {{"rule_id", "r1"}, {"week_number", 1}});
    const CloudConflictPresenter presenter(d.tables(), nullptr, deviceZone());
    EXPECT_EQ(presenter.recordCount(), 0);
    EXPECT_TRUE(presenter.records(20).isEmpty());
}

TEST(SnapshotPanel, ShowsTwentyRecordsAtATime)
{
    Dataset d;
    // Forty-five leaves a last page that is not full: 20, then 40, then 45. Ids are padded to two
    // digits, so they sort as text in the same order as by number.
    for (int i = 0; i < 45; ++i)
        d.add("tasks", {{"id", QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0'))}, {"title", "任务"}});
    SnapshotPanel panel(QStringLiteral("查看"), deviceZone());
    panel.setData(d.tables(), std::nullopt);
    panel.show();
    // findChildren looks at descendants only, so the panel itself is not part of this count.
    EXPECT_EQ(panel.findChildren<CollapsibleSection*>().size(), 1); // nothing built while closed
    panel.setExpanded(true);
    flushEvents();
    // The container is looked up again on each call, so the count doesn't depend on the same
    // widget surviving a press.
    auto records = [&panel] { return int(findByName(&panel, "snapshot-records")->findChildren<CollapsibleSection*>().size()); };
    EXPECT_EQ(records(), 20);
    auto* more = findByName<QPushButton>(&panel, "snapshot-more");
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->text(), QStringLiteral("再显示 20 条（共 45 条）"));
    for (int press = 0; press < 2; ++press) {
        ASSERT_TRUE(clickByName(&panel, "snapshot-more"));
        flushEvents();
    }
    EXPECT_EQ(records(), 45);
    // Once all the records are shown the button is gone, not merely disabled.
    EXPECT_EQ(findByName<QPushButton>(&panel, "snapshot-more"), nullptr);

    SnapshotPanel empty(QStringLiteral("查看"), deviceZone());
    // An empty snapshot still gets its records container, with a sentence in place of records.
    empty.setData(SyncTables(), std::nullopt);
    empty.setExpanded(true);
    EXPECT_TRUE(findByName(&empty, "snapshot-records")->findChildren<QLabel*>().first()->text() ==
                QStringLiteral("此版本尚无这组记录。"));
}

} // namespace

namespace {

using StoredWords = QList<std::pair<QString, QString>>;

// One field the presenter shows as a word, with the words of its own values.
struct EnumColumn {
    QString table;
    QString column;
    // Needed beside the column because one stored column can feed two fields, the planned value
    // and the actual one.
    QString label;
    StoredWords words;
};

// Words are written out here and not taken from the presenter, so a changed word there has to be
// matched here. A new enum field needs a row in the returned list to be covered.
std::vector<EnumColumn> enumColumns()
{
    const StoredWords categories{{"study", "学习"},
                                 {"assignment", "作业"},
                                 {"administrative", "学校事务"},
                                 {"club", "社团"},
                                 {"personal", "个人"}};
    const StoredWords taskStates{{"todo", "待办"}, {"doing", "进行中"}, {"done", "已完成"}, {"cancelled", "已取消"}};
    const StoredWords reviewStates{{"not_reviewed", "未复习"}, {"in_progress", "复习中"}, {"reviewed", "已复习"}};
    const StoredWords sessionTypes{
        {"lecture", "讲课"}, {"tutorial", "习题课"}, {"lab", "实验"}, {"discussion", "讨论"}, {"other", "其他"}};
    const StoredWords occurrenceStates{{"active", "有效"}, {"cancelled", "已取消"}};
    const StoredWords effects{{"notice", "正常上课 / 说明"}, {"no_class", "停课"}, {"use_day", "调休补课"}};
    const StoredWords examTypes{{"quiz", "测验"}, {"midterm", "期中考试"}, {"final", "期末考试"}, {"other", "其他"}};
    const StoredWords policies{{"fixed_date", "固定日期（节假日不顺延）"},
                               {"follow_teaching_day", "跟随教学日（按校历调休）"}};
    const StoredWords edges{{"start", "上课时刻"}, {"end", "下课时刻"}};
    // The base_type and base_status rows appear twice, once per label. The test stores no patch,
    // so the actual value falls back to the base value and must show the same word.
    return {
        {"tasks", "category", "任务分类", categories},
        {"tasks", "status", "状态", taskStates},
        {"review_items", "status", "状态", reviewStates},
        {"course_rules", "session_type", "上课类型", sessionTypes},
        {"course_sessions", "base_type", "规则原定上课类型", sessionTypes},
        {"course_sessions", "base_type", "实际上课类型", sessionTypes},
        {"course_sessions", "base_status", "规则原定状态", occurrenceStates},
        {"course_sessions", "base_status", "实际状态", occurrenceStates},
        {"schedules", "base_status", "规则原定状态", occurrenceStates},
        {"schedules", "base_status", "实际状态", occurrenceStates},
        {"calendar_exceptions", "effect", "调整方式", effects},
        {"exams", "exam_type", "考试类型", examTypes},
        {"assignment_templates", "calendar_policy", "截止日期规则", policies},
        {"assignment_templates", "period_edge", "节次边界", edges},
    };
}

} // namespace

// Every stored value of every enum in every enum field: its own enum's word, 其他 when the field's
// enum has no such value (a session type in a task's category shows no session type's word).
TEST(CloudConflictPresenter, EachFieldTakesTheWordsOfItsOwnEnum)
{
    const std::vector<EnumColumn> columns = enumColumns();
    // Values shared by several enums, such as cancelled and other, are kept once. That leaves 28
    // values, tried in each of the 14 fields.
    QStringList values;
    for (const EnumColumn& column : columns)
        for (const auto& [stored, word] : column.words)
            if (!values.contains(stored))
                values << stored;
    for (const EnumColumn& column : columns) {
        for (const QString& stored : values) {
            const QString where = column.table + "." + column.column + " / " + column.label + " = " + stored;
            SCOPED_TRACE(where.toStdString());
            Dataset d;
            d.add(column.table, {{"id", "r1"}, {column.column, stored}});
            const CloudConflictPresenter presenter(d.tables(), nullptr, deviceZone());
            const QList<CloudDisplayRecord> records = presenter.records(1);
            // An assertion, because the first record is read below and an empty list has none.
            ASSERT_EQ(records.size(), 1);
            // The fallback stands unless the field's own list has the value: cancelled becomes 已取消
            // in a task's status but stays 其他 in a review item's.
            QString expected = QStringLiteral("其他");
            for (const auto& [own, word] : column.words)
                if (own == stored)
                    expected = word;
            EXPECT_EQ(field(records.first(), column.label), expected);
        }
    }
}

// Runs over the model's own list of categories, so one added there is checked without touching
// enumColumns().
TEST(CloudConflictPresenter, EveryTaskCategoryShowsItsLabel)
{
    for (TaskCategory category : kTaskCategories) {
        SCOPED_TRACE(name(category).toStdString());
        // Checked apart from the field, since two empty strings would compare equal below.
        EXPECT_FALSE(label(category).isEmpty());
        Dataset d;
        d.add("tasks", {{"id", "t1"}, {"category", name(category)}});
        EXPECT_EQ(field(recordOf(d.tables(), QStringLiteral("任务")), QStringLiteral("任务分类")), label(category));
    }
}
