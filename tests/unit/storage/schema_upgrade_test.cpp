#include "data/migrations/migrations.h"
#include "data/space_database.h"
#include "data/versioned_database.h"
#include "models/sync/stored_sync_dataset.h"
#include "platform/errors.h"
#include "support/temp_dir.h"
#include "schema_test_support.h"

#include <gtest/gtest.h>

using namespace velorin;

namespace {

// Writes rows that the schema of `version` accepts into the tables it has, so that every rebuild
// and every added column of the later migrations meets existing data.
void seed(Database& db, int version)
{
    db.execute("INSERT INTO tasks (id, title, notes, category, status, due_at, created_at, updated_at, "
               "completed_at, user_id) VALUES "
               "('t1', '读书', '', ?1, 'todo', 1000, 1, 2, NULL, NULL), "
               "('t2', '写报告', '带上 ''引号''', 'study', 'done', NULL, 3, 4, 5, NULL), "
               "(NULL, '无编号任务', '', 'club', 'doing', NULL, 6, 7, NULL, NULL)",
               {version == 1 ? "school" : "administrative"});
    if (version >= 2) {
        db.exec("INSERT INTO semesters (id, created_at, updated_at, name, start_date, end_date, week1_monday, "
                "week_count, timezone) VALUES ('s1', 1, 2, '2026 秋', '2026-09-07', '2027-01-15', '2026-09-07', 19, "
                "'Asia/Shanghai');"
                "INSERT INTO semester_periods (id, created_at, updated_at, semester_id, period_number, start_time, "
                "end_time) VALUES ('sp1', 1, 1, 's1', 1, '08:00', '08:45');"
                "INSERT INTO courses (id, created_at, updated_at, semester_id, code, name, teacher, color) "
                "VALUES ('c1', 1, 1, 's1', 'MA101', '高等数学', '王老师', '#336699');"
                "INSERT INTO course_pages (id, created_at, updated_at, course_id, body_markdown) "
                "VALUES ('p1', 1, 1, 'c1', '# 高数');"
                "INSERT INTO tasks (id, title, category, status, created_at, updated_at, course_id, deleted_at, "
                "revision) VALUES ('t4', '预习', 'study', 'todo', 8, 9, 'c1', 9, 3);");
    }
    if (version >= 3) {
        db.exec("INSERT INTO course_rules (id, created_at, updated_at, course_id, rule_key, weekday, start_period, "
                "end_period, session_type, location, enabled) VALUES ('r1', 1, 1, 'c1', 'mon-1', 1, 1, 2, "
                "'lecture', 'A101', 1);"
                "INSERT INTO course_rule_weeks (rule_id, week_number) VALUES ('r1', 1), ('r1', 2);"
                "INSERT INTO calendar_exceptions (id, created_at, updated_at, semester_id, actual_date, effect, "
                "source_date, label) VALUES ('e1', 1, 1, 's1', '2026-10-10', 'use_day', '2026-10-05', '调休');");
        const char* columns = "id, created_at, updated_at, revision, rule_id, origin_date, source_week, "
                              "lesson_index, base_start_at, base_end_at, base_location, base_type, base_status, "
                              "base_rule_revision, calendar_fingerprint, override_patch";
        const char* values = "('x1', 1, 2, 2, 'r1', '2026-09-07', 1, 1, 100, 200, 'A101', 'lecture', 'active', 1, "
                             "'fp1', '{\"location\":\"B2\"}'), "
                             "('x3', 1, 2, 1, 'r1', '2026-09-14', 2, 2, 300, 400, 'A101', 'lecture', 'cancelled', 1, "
                             "'fp1', '{}')";
        if (version == 3)
            db.exec(QString("INSERT INTO course_sessions (%1) VALUES %2").arg(columns, values));
        else
            db.exec(QString("INSERT INTO course_sessions (course_id, %1) VALUES %2")
                        .arg(columns, QString(values).replace("('x", "('c1', 'x")));
    }
    if (version >= 4) {
        db.exec("INSERT INTO course_sessions (id, created_at, updated_at, course_id, rule_id, origin_date, "
                "source_week, lesson_index, base_start_at, base_end_at, base_location, base_type, base_status, "
                "base_rule_revision, calendar_fingerprint) VALUES ('x2', 1, 1, 'c1', NULL, '2026-09-07', NULL, 1, "
                "500, 600, '', 'other', 'active', 1, 'fp2')");
    }
    if (version >= 5) {
        db.exec("INSERT INTO tasks (id, title, category, status, created_at, updated_at, start_at, end_at) "
                "VALUES ('t5', '社团活动', 'club', 'cancelled', 1, 1, 100, 200)");
    }
    if (version >= 6) {
        db.exec("INSERT INTO import_batches VALUES ('ib1', 's1', 10, '课表.xlsx', 'h1', 'd1', 1, '{}')");
    }
    if (version >= 7) {
        db.exec("INSERT INTO local_attachments VALUES ('la1', 'p1', '图.png', 'attachments/la1.png', 1, 10)");
    }
    if (version >= 8) {
        db.exec("INSERT INTO course_contents (id, created_at, updated_at, session_id, title, notes, position) "
                "VALUES ('k1', 1, 1, 'x1', '极限', '', 0);"
                "INSERT INTO review_items (id, created_at, updated_at, content_id, status, next_review_date) "
                "VALUES ('v1', 1, 1, 'k1', 'in_progress', '2026-09-10');");
    }
    if (version >= 9) {
        db.exec("INSERT INTO assignment_templates (id, created_at, updated_at, course_id, title_pattern, "
                "due_week_offset, due_weekday, due_time, calendar_policy, enabled) VALUES ('a1', 1, 1, 'c1', "
                "'第 {week} 周作业', 0, 5, '23:59', 'fixed_date', 1);"
                "INSERT INTO assignment_template_weeks VALUES ('a1', 1);"
                "INSERT INTO tasks (id, title, category, status, created_at, updated_at, course_id, due_at) "
                "VALUES ('t9', '第 1 周作业', 'assignment', 'todo', 1, 1, 'c1', 900);"
                "INSERT INTO assignment_instances (id, created_at, updated_at, course_id, task_id, template_id, "
                "source_week, base_values, overridden_fields, base_template_revision) VALUES ('i1', 1, 1, 'c1', "
                "'t9', 'a1', 1, '{}', '[]', 1);");
    }
    if (version >= 10) {
        db.exec("INSERT INTO exams (id, created_at, updated_at, course_id, title, exam_type, start_at, end_at) "
                "VALUES ('ex1', 1, 1, 'c1', '期中', 'midterm', 1000, 2000)");
    }
    if (version >= 11) {
        db.exec("INSERT INTO tasks (id, title, category, status, created_at, updated_at, course_id, due_at, "
                "review_item_id, visible_from, visible_until) VALUES ('t11', '复习极限', 'study', 'todo', 1, 1, "
                "'c1', 4000, 'v1', 1000, 5000)");
    }
    if (version >= 12) {
        db.exec("INSERT INTO schedules (id, created_at, updated_at, base_title, base_start_at, base_end_at, "
                "timezone) VALUES ('sc1', 1, 1, '看牙', 100, 200, 'Asia/Shanghai')");
    }
    if (version >= 13) {
        db.exec("INSERT INTO schedule_rules (id, created_at, updated_at, rule_key, title, weekday, valid_from, "
                "valid_until, start_time, end_time, timezone) VALUES ('sr1', 1, 1, 'gym', '健身', 2, "
                "'2026-09-01', '2026-12-31', '19:00', '20:00', 'Asia/Shanghai');"
                "INSERT INTO schedules (id, created_at, updated_at, base_title, base_start_at, base_end_at, "
                "timezone, rule_id, origin_date, base_rule_revision, override_patch) VALUES ('sc2', 1, 1, '健身', "
                "300, 400, 'Asia/Shanghai', 'sr1', '2026-09-08', 1, '{\"title\":\"游泳\"}');");
    }
    if (version >= 14) {
        db.exec("INSERT INTO personal_import_batches VALUES ('pb1', 10, '安排.xlsx', 'h', 'd', 1, '{}');"
                "INSERT INTO schedule_rules (id, created_at, updated_at, rule_key, title, weekday, valid_from, "
                "valid_until, start_time, end_time, end_day_offset, timezone, import_batch_id) VALUES ('sr2', 1, 1, "
                "'night', '夜跑', 3, '2026-09-01', '2026-12-31', '23:00', '00:30', 1, 'Asia/Shanghai', 'pb1');");
    }
    if (version >= 15) {
        db.exec("UPDATE reminder_settings SET course_enabled = 1, personal_lead_minutes = 30, revision = 2");
        for (int id = 1; id <= 12; ++id)
            db.execute("INSERT INTO reminder_registrations (platform_id, source_key) VALUES (?1, ?2)",
                       {id, QString("course:x%1").arg(id)});
        db.exec("DELETE FROM reminder_registrations WHERE platform_id > 9");
    }
    if (version >= 16) {
        db.exec("UPDATE cloud_sync_state SET owner_id = 'u1', enabled = 1, acknowledged_generation = 2, "
                "base_version = 4, base_json = '{\"v\":4}', pending_request_id = 'req', pending_expected_version = 4, "
                "pending_generation = 3, pending_json = '{}'");
    }
    if (version >= 17) {
        db.exec("INSERT INTO cloud_sync_resolutions (id, owner_id, kind, status, created_at, base_version, "
                "remote_version, local_generation, baseline_json, local_json, remote_json, result_json, "
                "aliases_json, decisions_json) VALUES ('rs1', 'u1', 'merge', 'confirmed', 5, 1, 2, 3, '{}', '{}', "
                "'{}', '{}', '{}', '{}');"
                "INSERT INTO cloud_sync_resolutions (id, owner_id, kind, status, created_at, base_version, "
                "remote_version, local_generation, baseline_json, local_json, remote_json, result_json, "
                "aliases_json, decisions_json, source_resolution_id, source_side, acknowledged_version) VALUES "
                "('rs2', 'u1', 'recovery', 'local_only', 6, 1, 2, 3, '{}', '{}', '{}', '{}', '{}', '{}', 'rs1', "
                "'local', 2);");
    }
}

struct Snapshot {
    QStringList catalogue;
    QMap<QString, QStringList> columns;
    QMap<QString, QStringList> rows;
};

Snapshot snapshot(const SqlExecutor& db)
{
    Snapshot result;
    result.catalogue = test::catalogue(db);
    result.rows = test::contents(db);
    for (const QString& table : result.rows.keys())
        result.columns.insert(table, test::columnNames(db, table));
    return result;
}

// Opens the file without running anything, to look at it as it is stored.
Database openRaw(const QString& path)
{
    return Database::open(path);
}

QStringList newFileCatalogue()
{
    static const QStringList catalogue = [] {
        test::TempDir dir;
        Database db = initializeDatabase(dir.file("new.db"));
        return test::catalogue(db);
    }();
    return catalogue;
}

// The text of whatever the open threw.
QString failureText(const std::function<void()>& open)
{
    try {
        open();
    } catch (const VelorinError& error) {
        return error.text();
    } catch (const SqliteError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("(no failure)");
}

// The sync rows as an older version read them: from version 19 the generation has a row of its own
// and the stored datasets are deflated, which must read back as the texts they were.
QStringList syncRowsAsStoredBefore(const SqlExecutor& db, const QString& table, const QStringList& columns)
{
    const QString sql = table == "cloud_sync_state"
                            ? "SELECT s.*, g.generation FROM cloud_sync_state s, cloud_sync_generation g"
                            : "SELECT * FROM cloud_sync_resolutions";
    QStringList rows;
    for (const RowMap& row : db.query(sql)) {
        QStringList values;
        for (const QString& column : columns) {
            QVariant value = row.value(column);
            if (value.typeId() == QMetaType::QByteArray)
                value = QString::fromUtf8(storedSyncDatasetText(value).value_or("(does not inflate)"));
            values << column + "=" + test::valueText(value);
        }
        rows << values.join(QLatin1Char('|'));
    }
    rows.sort();
    return rows;
}

class SchemaUpgradeFrom : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(SchemaUpgradeFrom, KeepsEveryRowAndReachesTheCatalogueOfANewFile)
{
    const int stored = GetParam();
    test::TempDir dir;
    const QString path = dir.file("velorin_data.db");
    Snapshot before;
    {
        Database db = openSpaceDatabaseAt(path, stored);
        seed(db, stored);
        before = snapshot(db);
    }

    Database db = initializeDatabase(path);
    EXPECT_EQ(db.userVersion(), kSpaceSchemaVersion);
    EXPECT_EQ(test::catalogue(db), newFileCatalogue());
    EXPECT_TRUE(db.query("PRAGMA foreign_key_check").isEmpty());

    for (const QString& table : before.rows.keys()) {
        SCOPED_TRACE(table.toStdString());
        QStringList expected = before.rows.value(table);
        if (stored == 1 && table == "tasks")
            expected.replaceInStrings("category=QString:school", "category=QString:administrative");
        expected.sort();
        QStringList actual = table == "cloud_sync_state" || table == "cloud_sync_resolutions"
                                 ? syncRowsAsStoredBefore(db, table, before.columns.value(table))
                                 : test::tableRows(db, table, before.columns.value(table));
        if (table == "migration_history") { // the upgrade adds the rows of its own migrations
            for (const QString& row : expected)
                EXPECT_TRUE(actual.contains(row)) << row.toStdString();
            continue;
        }
        EXPECT_EQ(actual, expected);
    }

    const QList<RowMap> history = db.query("SELECT version, description FROM migration_history ORDER BY version");
    ASSERT_EQ(history.size(), kSpaceSchemaVersion);
    EXPECT_EQ(history.front().value("description").toString(), "原始任务结构（旧版基线）");
    EXPECT_EQ(history.back().value("description").toString(), "同步变更计数独立存放，同步基线、待发批次与恢复历史压缩保存，保留全部记录");

    // Values the later migrations give to rows that existed before them.
    if (stored == 1) {
        EXPECT_EQ(db.scalar("SELECT group_concat(category || ':' || revision || ':' || ifnull(course_id, '-'), ' ') "
                            "FROM (SELECT * FROM tasks ORDER BY created_at)")
                      .toString(),
                  "administrative:1:- study:1:- club:1:-");
    }
    if (stored >= 3) {
        EXPECT_EQ(db.scalar("SELECT group_concat(course_id) FROM course_sessions WHERE rule_id = 'r1'").toString(),
                  "c1,c1");
    }
    EXPECT_EQ(db.scalar("SELECT count(*) FROM tasks WHERE review_item_id IS NULL AND visible_from IS NULL").toLongLong(),
              db.scalar("SELECT count(*) FROM tasks").toLongLong() - (stored >= 11 ? 1 : 0));
    const qint64 expectedSequence = stored >= 15 ? 12 : 0;
    EXPECT_EQ(db.scalar("SELECT seq FROM sqlite_sequence WHERE name = 'reminder_registrations'").toLongLong(),
              expectedSequence);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM reminder_registrations").toLongLong(), stored >= 15 ? 9 : 0);
    EXPECT_EQ(db.scalar("SELECT task_enabled || ',' || task_lead_minutes FROM reminder_settings").toString(), "0,5");
    if (stored < 16) {
        EXPECT_EQ(db.scalar("SELECT generation FROM cloud_sync_generation").toLongLong(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOlderVersion, SchemaUpgradeFrom, ::testing::Range(1, kSpaceSchemaVersion),
                         [](const ::testing::TestParamInfo<int>& info) { return "V" + std::to_string(info.param); });

TEST(SchemaUpgrade, RunsExactlyTheMigrationsAboveTheStoredVersion)
{
    test::TempDir dir;
    const QString path = dir.file("velorin_data.db");
    QList<int> ran;
    const MigrationHook record = [&](Transaction&, int version, MigrationStage stage) {
        if (stage == MigrationStage::finished)
            ran << version;
    };
    openSpaceDatabaseAt(path, 10, record);
    EXPECT_EQ(ran, QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    ran.clear();
    openSpaceDatabaseAt(path, kSpaceSchemaVersion, record);
    QList<int> aboveTen;
    for (int version = 11; version <= kSpaceSchemaVersion; ++version)
        aboveTen << version;
    EXPECT_EQ(ran, aboveTen);
    ran.clear();
    openSpaceDatabaseAt(path, kSpaceSchemaVersion, record);
    EXPECT_TRUE(ran.isEmpty());
}

TEST(SchemaUpgrade, AFailureInALaterMigrationLeavesTheFileAtItsOldVersion)
{
    test::TempDir dir;
    const QString path = dir.file("velorin_data.db");
    Snapshot before;
    {
        Database db = openSpaceDatabaseAt(path, 10);
        seed(db, 10);
        before = snapshot(db);
    }
    const MigrationHook failIn15 = [](Transaction&, int version, MigrationStage stage) {
        if (version == 15 && stage == MigrationStage::finished)
            throw StateError(QStringLiteral("注入的失败"));
    };
    EXPECT_EQ(failureText([&] { openSpaceDatabaseAt(path, kSpaceSchemaVersion, failIn15); }), "注入的失败");
    {
        Database db = openRaw(path);
        EXPECT_EQ(db.userVersion(), 10);
        const Snapshot after = snapshot(db);
        EXPECT_EQ(after.catalogue, before.catalogue);
        EXPECT_EQ(after.rows, before.rows);
    }
    // The next open starts again from the stored version.
    Database db = initializeDatabase(path);
    EXPECT_EQ(db.userVersion(), kSpaceSchemaVersion);
    EXPECT_EQ(test::catalogue(db), newFileCatalogue());
}

namespace {

// A stored file the chain must refuse, and the text it refuses with.
struct Refusal {
    const char* name;
    int stored;
    // Damage done to the fixture with foreign keys and CHECK constraints off.
    const char* damage;
    // Run when the rebuild of `copiedIn` has been filled (0: never).
    int copiedIn;
    const char* afterCopy;
    QString text;
};

const char* const kDanglingCourse =
    "INSERT INTO courses (id, created_at, updated_at, semester_id, code, name, color) "
    "VALUES ('c9', 1, 1, 'missing', 'X1', '孤立课程', '#000000')";

std::vector<Refusal> refusals()
{
    std::vector<Refusal> cases{
        {"session_without_rule", 3,
         "INSERT INTO course_sessions (id, created_at, updated_at, rule_id, origin_date, source_week, lesson_index, "
         "base_start_at, base_end_at, base_location, base_type, base_status, base_rule_revision, "
         "calendar_fingerprint) VALUES ('x9', 1, 1, 'missing', '2026-09-07', 1, 1, 1, 2, '', 'lab', 'active', 1, 'f')",
         0, nullptr, "课次迁移数量不一致，升级已取消。"},
        {"sessions_lost_in_copy", 3, nullptr, 4, "DELETE FROM course_sessions_v4 WHERE id = 'x1'",
         "课次迁移数量不一致，升级已取消。"},
        {"tasks_lost_in_v5_copy", 4, nullptr, 5, "DELETE FROM tasks_v5 WHERE id = 't1'", "任务迁移数量校验失败"},
        {"tasks_lost_in_v9_copy", 8, nullptr, 9, "DELETE FROM tasks_v9 WHERE id = 't1'", "任务迁移数量校验失败"},
        // Rebuilt tasks keep a link to a missing course; the migration's own check reports it.
        {"task_of_missing_course", 4, "UPDATE tasks SET course_id = 'missing' WHERE id = 't4'", 0, nullptr,
         "任务迁移外键校验失败"},
        {"task_of_missing_course", 8, "UPDATE tasks SET course_id = 'missing' WHERE id = 't4'", 0, nullptr,
         "作业迁移外键校验失败"},
        {"old_row_breaks_a_check", 1, "UPDATE tasks SET title = '   ' WHERE id = 't2'", 0, nullptr,
         "CHECK constraint failed: length(trim(title)) > 0"},
    };
    // A course of a missing semester is caught by the first foreign-key check that runs.
    const QList<std::pair<int, QString>> foreignKeyTexts{
        {2, "迁移外键校验失败"},          {3, "迁移外键校验失败"},          {4, "任务迁移外键校验失败"},
        {5, "作业迁移外键校验失败"},      {8, "作业迁移外键校验失败"},      {9, "复习行动任务迁移外键校验失败"},
        {10, "复习行动任务迁移外键校验失败"}, {12, "周期个人安排迁移外键校验失败"}, {13, "个人安排导入迁移外键校验失败"},
        {14, "本地提醒迁移外键校验失败"}, {15, "云同步准备迁移外键校验失败"}, {16, "同步冲突恢复迁移外键校验失败"},
        {17, "任务提醒迁移外键校验失败"},
    };
    for (const auto& [stored, text] : foreignKeyTexts)
        cases.push_back({"dangling_course", stored, kDanglingCourse, 0, nullptr, text});
    return cases;
}

} // namespace

TEST(SchemaUpgrade, RefusesWithTheDocumentedTextsAndKeepsTheFile)
{
    for (const Refusal& refusal : refusals()) {
        SCOPED_TRACE(std::string(refusal.name) + " from v" + std::to_string(refusal.stored));
        test::TempDir dir;
        const QString path = dir.file("velorin_data.db");
        Snapshot before;
        {
            Database db = openSpaceDatabaseAt(path, refusal.stored);
            seed(db, refusal.stored);
            if (refusal.damage) {
                db.exec("PRAGMA foreign_keys = OFF; PRAGMA ignore_check_constraints = ON");
                db.exec(refusal.damage);
            }
            before = snapshot(db);
        }
        const MigrationHook hook = [&](Transaction& tx, int version, MigrationStage stage) {
            if (version == refusal.copiedIn && stage == MigrationStage::copied)
                tx.exec(refusal.afterCopy);
        };
        EXPECT_EQ(failureText([&] { openSpaceDatabaseAt(path, kSpaceSchemaVersion, hook); }), refusal.text);
        Database db = openRaw(path);
        EXPECT_EQ(db.userVersion(), refusal.stored);
        const Snapshot after = snapshot(db);
        EXPECT_EQ(after.catalogue, before.catalogue);
        EXPECT_EQ(after.rows, before.rows);
    }
}

TEST(SchemaUpgrade, TaskRemindersKeepTheHighestIdEvenWithoutASequenceRow)
{
    test::TempDir dir;
    const QString path = dir.file("velorin_data.db");
    {
        Database db = openSpaceDatabaseAt(path, 17);
        db.exec("INSERT INTO reminder_registrations VALUES (4, 'personal:a'), (7, 'course:b');"
                "DELETE FROM sqlite_sequence WHERE name = 'reminder_registrations';");
    }
    Database db = initializeDatabase(path);
    EXPECT_EQ(db.scalar("SELECT seq FROM sqlite_sequence WHERE name = 'reminder_registrations'").toLongLong(), 7);
    EXPECT_EQ(db.scalar("SELECT group_concat(platform_id || '=' || source_key) FROM reminder_registrations").toString(),
              "4=personal:a,7=course:b");
    // AUTOINCREMENT continues above the old ids; the trigger is back in place.
    db.execute("INSERT INTO reminder_registrations (source_key) VALUES ('task:due:t1')");
    EXPECT_EQ(db.scalar("SELECT max(platform_id) FROM reminder_registrations").toLongLong(), 8);
    EXPECT_EQ(failureText([&] { db.execute("UPDATE reminder_registrations SET source_key = 'course:c' WHERE platform_id = 4"); }),
              "Reminder identity cannot change");
}

TEST(SchemaUpgrade, RefusesAFileOfANewerVersionAndLeavesItsBytes)
{
    test::TempDir dir;
    const QString path = dir.file("velorin_data.db");
    {
        Database db = initializeDatabase(path);
        seed(db, kSpaceSchemaVersion);
        db.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSpaceSchemaVersion + 1));
    }
    const QByteArray bytes = test::fileBytes(path);
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_EQ(failureText([&] { initializeDatabase(path); }), newerSchemaText());
    EXPECT_EQ(test::fileBytes(path), bytes);
    EXPECT_FALSE(QFile::exists(path + "-journal"));
}
