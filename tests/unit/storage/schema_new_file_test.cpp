/*
 * Checks the SQLite schema that the migration chain builds in a new file, both at its final
 * version and at each version on the way. The expected names and history texts are written out by
 * hand above the tests, and each test opens databases in a temporary folder of its own and
 * compares what it finds with those lists. Object names are accumulated version by version, while
 * columns, index properties, default rows and trigger effects are checked at the newest version. A
 * new migration therefore needs an entry in both per-version lists, and usually changes to the
 * final lists and totals too.
 */
#include "data/migrations/migrations.h"
#include "data/space_database.h"
#include "platform/clock.h"
#include "support/temp_dir.h"
#include "schema_test_support.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace velorin;

namespace {

// Returns one constant, so the test can compare each applied_at with an exact value instead of a
// range. The value ends in 123, so a timestamp rounded to thousands on its way into the history
// would fail the comparison.
class FixedClock final : public Clock {
public:
    qint64 now() const override { return 1780000000123; }
};

// What each version adds to the catalogue; a name created again later is listed once.
struct VersionObjects {
    // Serves both as the target version to open and as part of the file name. Entries must stand
    // in ascending order without gaps, because the loop that reads them adds names up as it goes.
    int version;
    // The three lists hold additions and have no way to express a dropped object. A migration that
    // removed a table, index or trigger for good would need a change to this struct and to the
    // loop that accumulates it.
    QStringList tables;
    QStringList indexes;
    QStringList triggers;
};

// The tables whose row changes move the cloud generation counter. Nine of the 26 tables are
// absent: the migration history, both import batch tables, local attachments, both reminder tables
// and the three cloud_sync tables. Adding a name here makes the tests expect three more triggers,
// so the total of 61 has to rise with it.
const QStringList& synchronisedTables()
{
    static const QStringList tables{"semesters",       "semester_periods",     "courses",
                                    "course_pages",    "course_rules",         "course_rule_weeks",
                                    "calendar_exceptions", "course_sessions",  "course_contents",
                                    "review_items",    "assignment_templates", "assignment_template_weeks",
                                    "tasks",           "assignment_instances", "exams",
                                    "schedule_rules",  "schedules"};
    return tables;
}

// Builds the trigger names by pattern: tasks gives cloud_sync_tasks_insert,
// cloud_sync_tasks_update and cloud_sync_tasks_delete. The 17 synchronised tables thus yield 51
// names. Their order does not matter, since the comparison sorts them.
QStringList generationTriggers()
{
    QStringList names;
    for (const QString& table : synchronisedTables())
        for (const char* operation : {"insert", "update", "delete"})
            names << "cloud_sync_" + table + "_" + operation;
    return names;
}

const QList<VersionObjects>& versionObjects()
{
    // Three empty lists, as for version 18, mean that the version brings no new object name; it
    // may still change columns, which are checked at the newest version. Version 19 adds
    // cloud_sync_generation but no trigger names, so the 51 names listed at version 16 must still
    // be present after it.
    static const QList<VersionObjects> objects{
        {1, {"tasks"}, {"tasks_status_due"}, {}},
        {2, {"semesters", "semester_periods", "courses", "course_pages", "migration_history"}, {"tasks_course"}, {}},
        {3,
         {"course_rules", "course_rule_weeks", "calendar_exceptions", "course_sessions"},
         {"calendar_source", "sessions_rule_week", "sessions_base_start"},
         {}},
        {4, {}, {"sessions_course"}, {}},
        {5, {}, {"tasks_start"}, {}},
        {6, {"import_batches"}, {"import_batches_semester"}, {}},
        {7, {"local_attachments"}, {"attachments_page"}, {}},
        {8, {"course_contents", "review_items"}, {"contents_session", "reviews_status_date"}, {}},
        {9,
         {"assignment_templates", "assignment_template_weeks", "assignment_instances"},
         {"assignment_templates_course", "assignment_instances_course"},
         {}},
        {10, {"exams"}, {"exams_course_start", "exams_start"}, {}},
        {11,
         {},
         {"tasks_review_window"},
         {"tasks_review_fields_insert", "assignments_not_review_insert", "tasks_review_fields_update",
          "assignments_not_review_update", "tasks_review_link_immutable"}},
        {12, {"schedules"}, {"schedules_start"}, {}},
        {13,
         {"schedule_rules"},
         {"schedule_rules_local_key", "schedule_rules_user_key", "schedules_rule_origin"},
         {"schedules_rule_fields_insert", "schedules_rule_fields_update", "schedules_rule_identity_immutable",
          "schedule_rules_identity_immutable"}},
        {14, {"personal_import_batches"}, {"personal_import_batches_created"}, {}},
        {15, {"reminder_settings", "reminder_registrations"}, {}, {"reminder_registration_identity_immutable"}},
        {16, {"cloud_sync_state"}, {}, generationTriggers()},
        {17, {"cloud_sync_resolutions"}, {"cloud_resolutions_created"}, {}},
        {18, {}, {}, {}},
        {19, {"cloud_sync_generation"}, {}, {}},
    };
    return objects;
}

// Takes its list by value, so sorting leaves the caller's accumulated list as it was. The order
// must agree with the one test::objectNames returns, because the lists are compared element by
// element.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Position i holds the text of version i + 1, so the order matters and a new text goes at the end.
// The comparison is exact: a change of wording or punctuation in a migration's description has to
// be repeated here.
const QStringList kDescriptions{
    "原始任务结构（旧版基线）",
    "学期、节次、课程、主页、任务课程关联",
    "校历、课程规则、基础课次与单次覆盖",
    "独立单次课次与直接课程关联，保留原始课次字段",
    "任务起止时间与取消状态，保留全部原始任务字段",
    "xlsx 课表事务导入及来源摘要",
    "课程 Markdown 主页的本机附件引用",
    "课次知识点与独立复习状态",
    "课程作业模板与实例，扩展任务分类并保留全部旧字段",
    "独立课程考试及明确起止时刻",
    "复习行动任务关联与执行窗口，保留原任务及作业实例",
    "独立单次个人安排及自有时区",
    "周期个人安排、稳定生成身份与单次覆盖，保留现有安排",
    "个人安排 xlsx 事务导入与独立来源摘要，保留已有规则和单次覆盖",
    "课程与个人安排全局提醒设置及本机稳定通知身份，不改写业务数据",
    "本机云同步基线、幂等待发批次与业务同事务变更记录，保留已有资料",
    "云同步冲突解决与本机恢复历史，保留已有业务资料和待发批次",
    "新增任务全局提醒设置与开始/截止通知身份，保留原提醒偏好及编号",
    "同步变更计数独立存放，同步基线、待发批次与恢复历史压缩保存，保留全部记录",
};

} // namespace

TEST(SchemaNewFile, IsAtTheCurrentVersionWithTheHistoryOfEveryMigration)
{
    test::TempDir dir;
    FixedClock clock;
    // The fixed clock is passed in here so that the applied_at values read below can be predicted.
    Database db = openSpaceDatabaseAt(dir.file("velorin_data.db"), kSpaceSchemaVersion, {}, clock);
    EXPECT_EQ(db.userVersion(), kSpaceSchemaVersion);
    // SQLite keeps foreign key enforcement per connection and does not store it in the file, so it
    // has to be switched on at each opening. The user version, by contrast, is stored in the file.
    EXPECT_EQ(db.scalar("PRAGMA foreign_keys").toLongLong(), 1);

    // Sorting by version matters because the loop pairs row i with version i + 1 and with
    // kDescriptions[i].
    const QList<RowMap> history = db.query("SELECT version, description, applied_at FROM migration_history "
                                           "ORDER BY version");
    // Both sizes are asserted rather than expected: a mismatch ends the test here, before the loop
    // could index past the end of the shorter list.
    ASSERT_EQ(history.size(), kSpaceSchemaVersion);
    ASSERT_EQ(kDescriptions.size(), kSpaceSchemaVersion) << "each version's history text is listed above";
    for (int i = 0; i < history.size(); ++i) {
        EXPECT_EQ(history[i].value("version").toLongLong(), i + 1);
        EXPECT_EQ(history[i].value("description").toString(), kDescriptions[i]);
        EXPECT_EQ(history[i].value("applied_at").toLongLong(), clock.now());
    }
}

// Builds one file through each of the two opening functions and compares their catalogues, then
// opens the second file again to show that its contents survive.
TEST(SchemaNewFile, InitializeDatabaseCreatesTheSameFileAndReopensIt)
{
    test::TempDir dir;
    // Declared outside the block because the catalogue of a.db must outlive its connection to be
    // compared with that of b.db.
    QStringList expected;
    {
        Database db = openSpaceDatabaseAt(dir.file("a.db"), kSpaceSchemaVersion);
        expected = test::catalogue(db);
    }
    {
        Database db = initializeDatabase(dir.file("b.db"));
        EXPECT_EQ(db.userVersion(), kSpaceSchemaVersion);
        EXPECT_EQ(test::catalogue(db), expected);
        // Leaves a mark that differs from the default of 0. If reopening created the settings row
        // afresh, the value read at the end would be 0 again instead of 1.
        db.execute("UPDATE reminder_settings SET course_enabled = 1");
    }
    // The previous Database object has gone out of scope by now, so this is a second opening of an
    // existing file. The history must still have one row per version; a higher count would mean
    // that migrations had been recorded twice.
    Database again = initializeDatabase(dir.file("b.db"));
    EXPECT_EQ(again.scalar("SELECT count(*) FROM migration_history").toLongLong(), kSpaceSchemaVersion);
    EXPECT_EQ(again.scalar("SELECT course_enabled FROM reminder_settings").toLongLong(), 1);
    EXPECT_EQ(again.scalar("PRAGMA foreign_keys").toLongLong(), 1);
}

// Each stopping point of the chain holds exactly the objects of the versions up to it.
TEST(SchemaNewFile, EachVersionHoldsTheObjectsOfItsMigrations)
{
    // Ties the list to the current version before the loop, so a migration added without an entry
    // here ends the test at once instead of going unchecked.
    ASSERT_EQ(versionObjects().size(), kSpaceSchemaVersion) << "each version's new objects are listed above";
    test::TempDir dir;
    // These grow across the iterations and are never cleared. At version 3, for example, tables
    // holds the one name of version 1, the five of version 2 and the four of version 3, ten in
    // total.
    QStringList tables, indexes, triggers;
    for (const VersionObjects& objects : versionObjects()) {
        // The additions have to be appended before the comparisons, since the database opened
        // below already includes the objects of this version.
        tables += objects.tables;
        indexes += objects.indexes;
        triggers += objects.triggers;
        // Adds the version number to failure messages, which would otherwise look the same for
        // each pass of the loop.
        SCOPED_TRACE(objects.version);
        // Each version gets its own file, such as v3.db, so the chain runs from an empty database
        // to that version each time. A fault in one version's file does not carry over into the
        // next.
        Database db = openSpaceDatabaseAt(dir.file(QString("v%1.db").arg(objects.version)), objects.version);
        EXPECT_EQ(db.userVersion(), objects.version);
        EXPECT_EQ(test::objectNames(db, "table"), sorted(tables));
        EXPECT_EQ(test::objectNames(db, "index"), sorted(indexes));
        EXPECT_EQ(test::objectNames(db, "trigger"), sorted(triggers));
        // migration_history first appears in version 2, so querying it at version 1 would hit a
        // table that does not exist. From version 2 on the count equals the version, which means
        // version 1 has a row as well, although its own migration had no table to write to.
        const qint64 historyRows =
            objects.version < 2 ? 0 : db.scalar("SELECT count(*) FROM migration_history").toLongLong();
        EXPECT_EQ(historyRows, objects.version < 2 ? 0 : objects.version);
    }
    // Fixed totals guard the expected lists themselves, including the generated names. The 61
    // triggers are 51 for the generation counter, five from version 11, four from version 13 and
    // one from version 15.
    EXPECT_EQ(tables.size(), 26);
    EXPECT_EQ(triggers.size(), 61);
}

// Compares the full column list of each table, so a missing, extra, renamed or moved column fails.
// Types, defaults and constraints are not looked at here.
TEST(SchemaNewFile, TablesHaveTheirColumnsInOrder)
{
    // Order counts within each column list. SQLite's ALTER TABLE ADD COLUMN appends, so a column
    // added that way belongs at the end of its list; it can stand elsewhere only if the migration
    // rebuilds the table. The order of the tables themselves is free.
    const QList<std::pair<QString, QStringList>> expected{
        {"tasks",
         {"id", "title", "notes", "category", "status", "due_at", "created_at", "updated_at", "completed_at",
          "user_id", "course_id", "deleted_at", "revision", "start_at", "end_at", "review_item_id", "visible_from",
          "visible_until"}},
        {"semesters",
         {"id", "created_at", "updated_at", "user_id", "deleted_at", "revision", "name", "start_date", "end_date",
          "week1_monday", "week_count", "timezone", "archived_at"}},
        {"semester_periods",
         {"id", "created_at", "updated_at", "user_id", "deleted_at", "revision", "semester_id", "period_number",
          "start_time", "end_time"}},
        {"courses",
         {"id", "created_at", "updated_at", "user_id", "deleted_at", "revision", "semester_id", "code", "name",
          "teacher", "color", "archived_at"}},
        {"course_pages",
         {"id", "created_at", "updated_at", "user_id", "deleted_at", "revision", "course_id", "body_markdown"}},
        {"migration_history", {"version", "description", "applied_at"}},
        {"course_rules",
         {"id", "created_at", "updated_at", "user_id", "deleted_at", "revision", "course_id", "rule_key", "weekday",
          "start_period", "end_period", "session_type", "location", "enabled"}},
        {"course_rule_weeks", {"rule_id", "week_number"}},
        {"calendar_exceptions",
         {"id", "created_at", "updated_at", "user_id", "deleted_at", "revision", "semester_id", "actual_date",
          "effect", "source_date", "teaching_week_override", "label", "notes"}},
        {"course_sessions",
         {"id", "created_at", "updated_at", "user_id", "deleted_at", "revision", "course_id", "rule_id",
          "origin_date", "source_week", "lesson_index", "base_start_at", "base_end_at", "base_location",
          "base_type", "base_status", "base_rule_revision", "calendar_fingerprint", "override_patch"}},
        {"import_batches",
         {"id", "semester_id", "created_at", "file_name", "file_hash", "normalized_digest", "template_version",
          "summary"}},
        {"local_attachments", {"id", "course_page_id", "display_name", "local_uri", "is_image", "created_at"}},
        {"course_contents",
         {"id", "created_at", "updated_at", "user_id", "deleted_at", "revision", "session_id", "title", "notes",
          "position"}},
        {"review_items",
         {"id", "created_at", "updated_at", "user_id", "deleted_at", "revision", "content_id", "status",
          "last_reviewed_at", "next_review_date"}},
        {"assignment_templates",
         {"id", "created_at", "updated_at", "user_id", "deleted_at", "revision", "course_id", "title_pattern",
          "notes_pattern", "due_week_offset", "due_weekday", "due_time", "due_period", "period_edge",
          "calendar_policy", "enabled"}},
        {"assignment_template_weeks", {"template_id", "week_number"}},
        {"assignment_instances",
         {"id", "created_at", "updated_at", "user_id", "deleted_at", "revision", "course_id", "task_id",
          "template_id", "source_week", "base_values", "overridden_fields", "base_template_revision"}},
        {"exams",
         {"id", "created_at", "updated_at", "user_id", "deleted_at", "revision", "course_id", "title", "exam_type",
          "start_at", "end_at", "location", "notes"}},
        {"schedules",
         {"id", "created_at", "updated_at", "user_id", "deleted_at", "revision", "base_title", "base_notes",
          "base_start_at", "base_end_at", "base_status", "timezone", "rule_id", "origin_date", "base_rule_revision",
          "override_patch"}},
        {"schedule_rules",
         {"id", "created_at", "updated_at", "user_id", "deleted_at", "revision", "rule_key", "title", "notes",
          "weekday", "valid_from", "valid_until", "start_time", "end_time", "end_day_offset", "timezone", "enabled",
          "import_batch_id"}},
        {"personal_import_batches",
         {"id", "created_at", "file_name", "file_hash", "normalized_digest", "template_version", "summary"}},
        {"reminder_settings",
         {"id", "revision", "course_enabled", "course_lead_minutes", "personal_enabled", "personal_lead_minutes",
          "task_enabled", "task_lead_minutes"}},
        {"reminder_registrations", {"platform_id", "source_key"}},
        {"cloud_sync_state",
         {"id", "owner_id", "enabled", "acknowledged_generation", "base_version", "pending_request_id",
          "pending_expected_version", "pending_generation", "base_json", "pending_json"}},
        {"cloud_sync_generation", {"id", "generation"}},
        {"cloud_sync_resolutions",
         {"id", "owner_id", "kind", "status", "created_at", "base_version", "remote_version", "local_generation",
          "baseline_json", "local_json", "remote_json", "result_json", "aliases_json", "decisions_json",
          "source_resolution_id", "source_side", "acknowledged_version"}},
    };
    test::TempDir dir;
    Database db = initializeDatabase(dir.file("velorin_data.db"));
    QStringList names;
    for (const auto& [table, columns] : expected) {
        EXPECT_EQ(test::columnNames(db, table), columns) << table.toStdString();
        names << table;
    }
    // Closes the gap the loop leaves: a table that exists in the database but is missing from the
    // list above would otherwise go unnoticed.
    EXPECT_EQ(test::objectNames(db, "table"), sorted(names));
}

TEST(SchemaNewFile, IndexesCoverTheirColumnsWithTheirKind)
{
    struct Index {
        QString name;
        QString table;
        // In index order, which decides what the index can serve: one on status, due_at helps a
        // search by status, but not a plain lookup by due_at alone.
        QStringList columns;
        bool unique;
        // True when the index has a WHERE clause. The test sees that there is one, as for the two
        // schedule_rules keys, but does not compare its text.
        bool partial;
    };
    const QList<Index> expected{
        {"tasks_status_due", "tasks", {"status", "due_at"}, false, false},
        {"tasks_course", "tasks", {"course_id"}, false, false},
        {"tasks_start", "tasks", {"start_at"}, false, false},
        {"calendar_source", "calendar_exceptions", {"semester_id", "source_date"}, false, false},
        {"sessions_rule_week", "course_sessions", {"rule_id", "source_week"}, false, false},
        {"sessions_base_start", "course_sessions", {"base_start_at"}, false, false},
        {"sessions_course", "course_sessions", {"course_id"}, false, false},
        {"import_batches_semester", "import_batches", {"semester_id", "created_at"}, false, false},
        {"attachments_page", "local_attachments", {"course_page_id"}, false, false},
        {"contents_session", "course_contents", {"session_id", "position"}, false, false},
        {"reviews_status_date", "review_items", {"status", "next_review_date"}, false, false},
        {"assignment_templates_course", "assignment_templates", {"course_id"}, false, false},
        {"assignment_instances_course", "assignment_instances", {"course_id"}, false, false},
        {"exams_course_start", "exams", {"course_id", "start_at"}, false, false},
        {"exams_start", "exams", {"start_at"}, false, false},
        {"tasks_review_window", "tasks", {"review_item_id", "visible_from", "visible_until"}, false, false},
        {"schedules_start", "schedules", {"base_start_at"}, false, false},
        {"schedule_rules_local_key", "schedule_rules", {"rule_key"}, true, true},
        {"schedule_rules_user_key", "schedule_rules", {"user_id", "rule_key"}, true, true},
        {"schedules_rule_origin", "schedules", {"rule_id", "origin_date"}, true, false},
        {"personal_import_batches_created", "personal_import_batches", {"created_at"}, false, false},
        {"cloud_resolutions_created", "cloud_sync_resolutions", {"created_at", "id"}, false, false},
    };
    test::TempDir dir;
    Database db = initializeDatabase(dir.file("velorin_data.db"));
    QStringList names;
    for (const Index& index : expected) {
        SCOPED_TRACE(index.name.toStdString());
        names << index.name;
        const auto listed = db.queryOne("SELECT \"unique\", partial FROM pragma_index_list(?1) WHERE name = ?2",
                                        {index.table, index.name});
        // Stops the whole test when the index is not found, since the lines below dereference the
        // optional.
        ASSERT_TRUE(listed.has_value());
        EXPECT_EQ(listed->value("unique").toLongLong() == 1, index.unique);
        EXPECT_EQ(listed->value("partial").toLongLong() == 1, index.partial);
        QStringList columns;
        // seqno is the column's position within the index, so sorting by it gives the order that
        // the comparison needs.
        for (const RowMap& row : db.query("SELECT name FROM pragma_index_info(?1) ORDER BY seqno", {index.name}))
            columns << row.value("name").toString();
        EXPECT_EQ(columns, index.columns);
    }
    EXPECT_EQ(test::objectNames(db, "index"), sorted(names));
}

// Checks the rows a new file starts with. Each expected list has one element, so a second row in
// one of these tables fails as well as a wrong value.
TEST(SchemaNewFile, HoldsTheDefaultRowsOfTheLocalTables)
{
    test::TempDir dir;
    Database db = initializeDatabase(dir.file("velorin_data.db"));
    // Each value is written with its type, so a number stored as text would differ even if its
    // digits were the same. The columns are read from the database, so a new column changes this
    // text and has to be added here with its default.
    EXPECT_EQ(test::tableRows(db, "reminder_settings", test::columnNames(db, "reminder_settings")),
              QStringList{"id=qlonglong:1|revision=qlonglong:1|course_enabled=qlonglong:0|"
                          "course_lead_minutes=qlonglong:15|personal_enabled=qlonglong:0|"
                          "personal_lead_minutes=qlonglong:5|task_enabled=qlonglong:0|task_lead_minutes=qlonglong:5"});
    EXPECT_EQ(test::tableRows(db, "cloud_sync_state", test::columnNames(db, "cloud_sync_state")),
              QStringList{"id=qlonglong:1|owner_id=NULL|enabled=qlonglong:0|"
                          "acknowledged_generation=qlonglong:0|base_version=qlonglong:0|"
                          "pending_request_id=NULL|pending_expected_version=NULL|pending_generation=NULL|"
                          "base_json=QString:{}|pending_json=NULL"});
    // The counter starts at 1 while acknowledged_generation above starts at 0, so the two already
    // differ in a new file.
    EXPECT_EQ(test::tableRows(db, "cloud_sync_generation", test::columnNames(db, "cloud_sync_generation")),
              QStringList{"id=qlonglong:1|generation=qlonglong:1"});
    EXPECT_EQ(db.scalar("SELECT count(*) FROM reminder_registrations").toLongLong(), 0);
    // SQLite records in sqlite_sequence the highest id used by an AUTOINCREMENT table and keeps it
    // when rows are deleted. An empty table alone would not show that no id had been used up; a
    // sequence of 0 does.
    EXPECT_EQ(db.scalar("SELECT seq FROM sqlite_sequence WHERE name = 'reminder_registrations'").toLongLong(), 0);
}

// Runs writes against both kinds of table and follows the counter from its starting value of 1.
// SQLite triggers fire per row, so the single-row writes to synchronised tables used here each add
// one.
TEST(SchemaNewFile, SynchronisedWritesAdvanceTheGenerationAndLocalOnesDoNot)
{
    test::TempDir dir;
    Database db = initializeDatabase(dir.file("velorin_data.db"));
    // Queries the database at each call, so a later check sees the writes made in between.
    const auto generation = [&] { return db.scalar("SELECT generation FROM cloud_sync_generation").toLongLong(); };
    db.execute("INSERT INTO tasks (id, title, category, status, created_at, updated_at) "
               "VALUES ('t1', '读书', 'study', 'todo', 1, 1)");
    EXPECT_EQ(generation(), 2);
    db.execute("UPDATE tasks SET title = '读完' WHERE id = 't1'");
    EXPECT_EQ(generation(), 3);
    db.execute("DELETE FROM tasks WHERE id = 't1'");
    EXPECT_EQ(generation(), 4);

    // These two writes touch tables without generation triggers. They are not checked at once but
    // through the next expected value: had either of them counted, it would be above 7.
    db.execute("UPDATE reminder_settings SET course_enabled = 1");
    db.execute("INSERT INTO reminder_registrations (platform_id, source_key) VALUES (3, 'course:x')");
    // The rows are inserted parent first, semester, then course, then page, so that each one
    // refers to a row that already exists while foreign keys are enforced.
    db.exec("INSERT INTO semesters (id, created_at, updated_at, name, start_date, end_date, week1_monday, "
            "week_count, timezone) VALUES ('s1', 1, 1, '秋', '2026-09-01', '2027-01-15', '2026-08-31', 20, "
            "'Asia/Shanghai');"
            "INSERT INTO courses (id, created_at, updated_at, semester_id, code, name, color) "
            "VALUES ('c1', 1, 1, 's1', 'MA101', '高数', '#336699');"
            "INSERT INTO course_pages (id, created_at, updated_at, course_id) VALUES ('p1', 1, 1, 'c1');");
    // Three synchronised inserts take the counter from 4 to 7, one step for each table.
    EXPECT_EQ(generation(), 7);
    // Uses the page p1 inserted above. Neither adding the attachment nor deleting it may move the
    // counter, so it must still be 7 at the end.
    db.execute("INSERT INTO local_attachments (id, course_page_id, display_name, local_uri, is_image, created_at) "
               "VALUES ('a1', 'p1', 'x.png', 'attachments/x.png', 1, 1)");
    db.execute("DELETE FROM local_attachments");
    EXPECT_EQ(generation(), 7);
}
