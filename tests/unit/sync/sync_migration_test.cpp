// The stored sync state of a space (baseline, pending batch, history) through a schema change of a
// synchronised table: every step of the migration chain carries it over, and a space that
// synchronised before a scratch migration that adds a column goes on synchronising after it.

#include "sync_space.h"

#include "application/sync/cloud_sync_controller.h"
#include "data/migrations/migration_support.h"
#include "data/migrations/stored_sync_datasets.h"
#include "models/sync/stored_sync_dataset.h"
#include "models/workspace/space_schema.h"
#include "platform/id_source.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/log_lines.h"

#include <QTest>

#include <gtest/gtest.h>

#include <span>

using namespace velorin;
using namespace velorin::test;

namespace {

const QString kStoredBatch = QStringLiteral("5d0c2a8e-7f41-4c3b-9a2e-1b6d8f0e3c66");

// ---- every step of the chain ----

bool hasTable(const Database& db, const char* table)
{
    return db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"),
                     {QString::fromLatin1(table)})
               .toLongLong()
           == 1;
}

// A synchronised table's columns in the database with the value a new row gets (its default),
// the device's own import link aside.
QList<std::pair<QString, JsonValue>> storedColumns(const Database& db, const CloudTableSpec& spec)
{
    QList<std::pair<QString, JsonValue>> columns;
    for (const RowMap& info : db.query(QStringLiteral("PRAGMA table_info(\"") + spec.table + QStringLiteral("\")"))) {
        const QString name = info.value(QStringLiteral("name")).toString();
        if (spec.index == kCloudSyncLocalColumnTable && name == QLatin1String(kCloudSyncLocalColumn))
            continue;
        const QVariant expression = info.value(QStringLiteral("dflt_value"));
        // The default is an expression of this program's own schema.
        const QVariant value =
            expression.isValid() ? db.scalar(QStringLiteral("SELECT ") + expression.toString()) : QVariant();
        columns.append({name, jsonFromVariant(value)});
    }
    return columns;
}

// A dataset text with one row in every synchronised table, holding the table's columns of this
// version (the values do not matter: only which columns a row has, and the new ones' values).
QByteArray datasetOfVersion(const Database& db)
{
    JsonObject dataset;
    for (const CloudTableSpec& spec : cloudSyncTables()) {
        JsonObject row;
        for (const auto& [column, value] : storedColumns(db, spec))
            row.insert(column, value.isNull() ? JsonValue(column) : value);
        dataset.insert(spec.table, JsonArray{JsonValue(row)});
    }
    return JsonValue(dataset).toUtf8();
}

// A stored dataset's text, deflated from version 19 on or stored as text before.
QByteArray textOf(const QVariant& stored) { return storedSyncDatasetText(stored).value_or("(does not inflate)"); }

// The text stored in the form of the value it replaces.
QVariant inTheFormOf(const QVariant& stored, const QByteArray& text)
{
    return stored.typeId() == QMetaType::QByteArray ? QVariant(storedSyncDataset(text))
                                                    : QVariant::fromValue(SqlUtf8{text});
}

void storeDatasets(const Database& db, const QByteArray& text)
{
    const QVariant utf8 = QVariant::fromValue(SqlUtf8{text});
    db.execute(QStringLiteral("UPDATE cloud_sync_state SET owner_id = ?, base_version = 1, base_json = ?, "
                              "pending_request_id = ?, pending_expected_version = 1, pending_generation = 1, "
                              "pending_json = ?"),
               {kOwner, utf8, kStoredBatch, utf8});
    if (hasTable(db, "cloud_sync_resolutions"))
        db.execute(QStringLiteral("INSERT INTO cloud_sync_resolutions (id, owner_id, kind, status, created_at, "
                                  "base_version, remote_version, local_generation, baseline_json, local_json, "
                                  "remote_json, result_json, aliases_json, decisions_json) "
                                  "VALUES (?, ?, 'merge', 'pending', 1, 1, 2, 1, ?, ?, ?, ?, '{}', '{}')"),
                   {kStoredBatch, kOwner, utf8, utf8, utf8, utf8});
}

// Each stored dataset text of the file, by what the messages call it.
QList<std::pair<QString, QByteArray>> storedTexts(const Database& db)
{
    QList<std::pair<QString, QByteArray>> texts;
    const RowMap state =
        *db.queryOne(QStringLiteral("SELECT base_json AS base, pending_json AS pending FROM cloud_sync_state"));
    texts.append({QStringLiteral("baseline"), textOf(state.value(QStringLiteral("base")))});
    texts.append({QStringLiteral("pending batch"), textOf(state.value(QStringLiteral("pending")))});
    if (!hasTable(db, "cloud_sync_resolutions")
        || db.scalar(QStringLiteral("SELECT count(*) FROM cloud_sync_resolutions")).toLongLong() == 0)
        return texts;
    for (const char* column : {"baseline_json", "local_json", "remote_json", "result_json"}) {
        texts.append({QStringLiteral("history ") + QLatin1String(column),
                      textOf(db.scalar(QStringLiteral("SELECT ") + QLatin1String(column)
                                       + QStringLiteral(" FROM cloud_sync_resolutions")))});
    }
    return texts;
}

// For each step of the chain from the first version that stores sync datasets: a file at the
// version before the step, whose stored datasets hold a row of every synchronised table with that
// version's columns, is brought through the step; afterwards every stored row must have exactly
// the table's columns of the new version, a new one with its default. One line per fault, naming
// the migration, the table, the column and what to call.
QStringList storedDatasetsLeftBehind(std::span<const Migration> chain)
{
    QStringList faults;
    TempDir dir;
    int steps = 0;
    for (int version = 1; version < int(chain.size()); ++version) {
        const QString path = dir.file(QStringLiteral("v%1.db").arg(version));
        QList<std::pair<QString, JsonValue>> before[kCloudSyncTableCount];
        {
            Database db = openMigratedDatabase(path, chain, version);
            if (!hasTable(db, "cloud_sync_state"))
                continue;
            for (const CloudTableSpec& spec : cloudSyncTables())
                before[spec.index] = storedColumns(db, spec);
            storeDatasets(db, datasetOfVersion(db));
            ++steps;
        }
        Database db = openMigratedDatabase(path, chain, version + 1);
        const QString migration = QStringLiteral("the migration to version %1 (app/data/migrations/migration_v%2.cpp)")
                                      .arg(version + 1)
                                      .arg(version + 1, 2, 10, QLatin1Char('0'));
        const auto texts = storedTexts(db);
        for (const CloudTableSpec& spec : cloudSyncTables()) {
            const QList<std::pair<QString, JsonValue>> after = storedColumns(db, spec);
            auto had = [&](const QString& column) {
                return std::any_of(before[spec.index].begin(), before[spec.index].end(),
                                   [&](const auto& c) { return c.first == column; });
            };
            for (const auto& [dataset, text] : texts) {
                const JsonValue parsed = JsonValue::parseUtf8(text);
                const JsonObject row = parsed.toObject().value(spec.table).toArray().front().toObject();
                for (const auto& [column, value] : after) {
                    const QString name = spec.table + u'.' + column;
                    if (!row.contains(column))
                        faults.append(migration + QStringLiteral(" adds ") + name + QStringLiteral(", but the rows of ")
                                      + spec.table + QStringLiteral(" in the stored ") + dataset
                                      + QStringLiteral(" lack it afterwards: call migration::addColumnToStoredSyncDatasets"
                                                       "(context, \"")
                                      + spec.table + QStringLiteral("\", \"") + column + QStringLiteral("\", ")
                                      + value.toText()
                                      + QStringLiteral(") after its ALTER TABLE (the head of "
                                                       "app/data/migrations/migrations.cpp)"));
                    else if (!had(column) && row.value(column) != value)
                        faults.append(migration + QStringLiteral(" gives ") + name + QStringLiteral(" the value ")
                                      + row.value(column).toText() + QStringLiteral(" in the stored ") + dataset
                                      + QStringLiteral(", but the table's default is ") + value.toText());
                }
                for (const auto& [column, value] : row) {
                    const bool kept = std::any_of(after.begin(), after.end(),
                                                  [&](const auto& c) { return c.first == column; });
                    if (!kept)
                        faults.append(migration + QStringLiteral(" removes ") + spec.table + u'.' + column
                                      + QStringLiteral(", but the rows of ") + spec.table + QStringLiteral(" in the stored ")
                                      + dataset + QStringLiteral(" still carry it: remove it from every stored row"));
                }
            }
        }
    }
    if (steps == 0)
        faults.append(QStringLiteral("no step of the chain starts from a file with cloud_sync_state"));
    return faults;
}

std::vector<Migration> chainWithStep(Migration next)
{
    std::vector<Migration> chain(spaceMigrations().begin(), spaceMigrations().end());
    chain.push_back(next);
    return chain;
}

// A maintainer's next version: a column on tasks, with and without the stored datasets.
void migrateScratchPriority(const MigrationContext& context)
{
    migration::run(context, "ALTER TABLE tasks ADD COLUMN scratch_priority INTEGER NOT NULL DEFAULT 0;");
    migration::addColumnToStoredSyncDatasets(context, "tasks", "scratch_priority", JsonValue(0));
    migration::recordHistory(context, {{kSpaceSchemaVersion + 1, QStringLiteral("试验迁移：任务优先级")}});
}

void migrateScratchPriorityAlone(const MigrationContext& context)
{
    migration::run(context, "ALTER TABLE tasks ADD COLUMN scratch_priority INTEGER NOT NULL DEFAULT 0;");
    migration::recordHistory(context, {{kSpaceSchemaVersion + 1, QStringLiteral("试验迁移：任务优先级")}});
}

TEST(StoredSyncDatasets, EveryStepOfTheChainCarriesThemOver)
{
    const QStringList faults = storedDatasetsLeftBehind(spaceMigrations());
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

TEST(StoredSyncDatasets, ANewColumnLeftOutOfThemNamesTheMigrationAndWhatToCall)
{
    EXPECT_EQ(storedDatasetsLeftBehind(chainWithStep(migrateScratchPriority)), QStringList());
    const QStringList faults = storedDatasetsLeftBehind(chainWithStep(migrateScratchPriorityAlone));
    const QString expected =
        QStringLiteral("the migration to version %1 (app/data/migrations/migration_v%1.cpp) adds "
                       "tasks.scratch_priority, but the rows of tasks in the stored baseline lack it afterwards: call "
                       "migration::addColumnToStoredSyncDatasets(context, \"tasks\", \"scratch_priority\", 0) after "
                       "its ALTER TABLE (the head of app/data/migrations/migrations.cpp)")
            .arg(kSpaceSchemaVersion + 1);
    ASSERT_EQ(faults.size(), 6) << faults.join(u'\n').toStdString(); // baseline, batch, four of the history row
    EXPECT_EQ(faults.front(), expected);
}

// ---- a space that synchronised before the migration ----

// The contract of this build already has exams.notes: the file is put back to how a build before
// that column kept it (the column dropped from the table and from every stored row), and a scratch
// migration adds it as the next version would.
const char kScratchTable[] = "exams";
const char kScratchColumn[] = "notes";

void migrateScratchExamNotes(const MigrationContext& context)
{
    migration::run(context, "ALTER TABLE exams ADD COLUMN notes TEXT NOT NULL DEFAULT '';");
    migration::addColumnToStoredSyncDatasets(context, kScratchTable, kScratchColumn, JsonValue(""));
    migration::recordHistory(context, {{kSpaceSchemaVersion + 1, QStringLiteral("试验迁移：考试备注")}});
}

void migrateScratchExamNotesAlone(const MigrationContext& context)
{
    migration::run(context, "ALTER TABLE exams ADD COLUMN notes TEXT NOT NULL DEFAULT '';");
    migration::recordHistory(context, {{kSpaceSchemaVersion + 1, QStringLiteral("试验迁移：考试备注")}});
}

// A stored dataset text without the column in the rows of its table.
QByteArray withoutScratchColumn(const QByteArray& text)
{
    JsonObject dataset = JsonValue::parseUtf8(text).toObject();
    const QString table = QString::fromLatin1(kScratchTable);
    JsonArray rows;
    for (const JsonValue& row : dataset.value(table).toArray()) {
        JsonObject stripped = row.toObject();
        stripped.remove(QString::fromLatin1(kScratchColumn));
        rows.push_back(JsonValue(stripped));
    }
    dataset.insert(table, JsonValue(rows));
    return JsonValue(dataset).toUtf8();
}

// One opening of the space: its connection with the owner's guards, the state store and the
// manual sync controller on the in-memory cloud.
struct OpenSpace {
    OpenSpace(Database database, const std::shared_ptr<FakeCloud>& cloud, Clock& clock) : db(std::move(database))
    {
        DataSpaceStore::installGuards(db, kOwner);
        repository = std::make_unique<SqliteCloudSyncRepository>(db, kOwner);
        auto owned = std::make_unique<FakeCloudGateway>(cloud);
        gateway = owned.get();
        controller = std::make_unique<CloudSyncController>(recorder.callbacks(), std::move(owned), *repository, clock,
                                                           RandomIdSource::instance());
    }
    ~OpenSpace()
    {
        controller.reset();
        repository.reset();
        db.close();
    }

    QString message() const { return controller->message().value_or(QString()); }

    Database db;
    ApplyRecorder recorder;
    std::unique_ptr<SqliteCloudSyncRepository> repository;
    FakeCloudGateway* gateway = nullptr;
    std::unique_ptr<CloudSyncController> controller;
};

class SyncAcrossAMigrationTest : public ::testing::Test {
protected:
    // Synchronised at version 1, then a merge of a local and a remote edit whose push reached the
    // cloud but whose answer was lost: a baseline, a pending batch and a history record.
    void synchroniseBeforeTheMigration()
    {
        OpenSpace space(initializeDatabase(path), cloud, clock);
        cloud->store(storedSample());
        test::await(space.repository->finish([] {}, test::await(space.repository->capture()).generation,
                                             cloud->version, storedSample().tables()));
        space.db.execute(QStringLiteral("UPDATE tasks SET title = ?, revision = revision + 1, updated_at = updated_at + 1 "
                                        "WHERE id = 't1'"),
                         {QStringLiteral("本机改名")});
        cloud->store(storedSample().set("exams", "ex1", {{"title", "期末考试"}, {"revision", 2}}));
        ASSERT_TRUE(test::await(space.controller->preparePreview())) << space.message().toStdString();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !space.controller->preview() || !space.controller->preview()->resolving(); }, 10'000));
        ASSERT_TRUE(space.controller->preview()->canConfirm()) << space.message().toStdString();
        space.gateway->loseAcknowledgement = true;
        EXPECT_FALSE(test::await(space.controller->confirm()));
        ASSERT_TRUE(space.repository->metadata().hasPending);
        ASSERT_EQ(space.db.scalar(QStringLiteral("SELECT count(*) FROM cloud_sync_resolutions")).toLongLong(), 1);
    }

    // The file as a build before the scratch column left it.
    void asStoredBeforeTheColumn()
    {
        Database db = Database::open(path);
        db.transaction([&](Transaction& tx) {
            tx.exec(QStringLiteral("ALTER TABLE exams DROP COLUMN notes"));
            const RowMap state =
                *tx.queryOne(QStringLiteral("SELECT base_json AS base, pending_json AS pending FROM cloud_sync_state"));
            const QVariant base = state.value(QStringLiteral("base"));
            const QVariant pending = state.value(QStringLiteral("pending"));
            tx.execute(QStringLiteral("UPDATE cloud_sync_state SET base_json = ?, pending_json = ?"),
                       {inTheFormOf(base, withoutScratchColumn(textOf(base))),
                        inTheFormOf(pending, withoutScratchColumn(textOf(pending)))});
            for (const char* column : {"baseline_json", "local_json", "remote_json", "result_json"}) {
                const QString name = QString::fromLatin1(column);
                const QVariant stored =
                    tx.scalar(QStringLiteral("SELECT ") + name + QStringLiteral(" FROM cloud_sync_resolutions"));
                tx.execute(QStringLiteral("UPDATE cloud_sync_resolutions SET ") + name + QStringLiteral(" = ?"),
                           {inTheFormOf(stored, withoutScratchColumn(textOf(stored)))});
            }
        });
        db.close();
    }

    Database migrated(Migration step)
    {
        const std::vector<Migration> chain = chainWithStep(step);
        Database db = openMigratedDatabase(path, chain, kSpaceSchemaVersion + 1);
        useWriteAheadLog(db);
        return db;
    }

    TempDir dir;
    QString path = dir.file(QStringLiteral("velorin_data.db"));
    std::shared_ptr<FakeCloud> cloud = std::make_shared<FakeCloud>();
    FakeClock clock{1'750'000'000'000};
};

TEST_F(SyncAcrossAMigrationTest, ASpaceThatSynchronisedBeforeCapturesPreviewsAndSyncsAfter)
{
    synchroniseBeforeTheMigration();
    asStoredBeforeTheColumn();

    // Without the stored datasets carried over, the next sync is refused, and the log says where.
    const QString copy = dir.file(QStringLiteral("copy.db"));
    ASSERT_TRUE(QFile::copy(path, copy));
    {
        LogLines log("velorin.sync");
        Database db = openMigratedDatabase(copy, chainWithStep(migrateScratchExamNotesAlone), kSpaceSchemaVersion + 1);
        OpenSpace space(std::move(db), cloud, clock);
        EXPECT_EQ(formatErrorOf([&] { test::await(space.repository->capture()); }),
                  QStringLiteral("同步记录字段不完整或包含本机专属字段。"));
        EXPECT_EQ(log.lines(),
                  QStringList{QStringLiteral(
                      "Sync dataset refused: stored baseline: exams.notes: missing from a row (a migration that "
                      "changes a synchronised table carries the stored datasets over: "
                      "app/data/migrations/migrations.cpp)")});
    }

    OpenSpace space(migrated(migrateScratchExamNotes), cloud, clock);
    LogLines log("velorin.sync");
    const LocalSyncCapture capture = test::await(space.repository->capture());
    ASSERT_TRUE(capture.pending.has_value());
    EXPECT_EQ(capture.baseVersion, 2);
    for (const SyncRow& row : capture.baseline.rows(QStringLiteral("exams")))
        EXPECT_EQ(row.value(u"notes").toText(), QString());
    // The texts stay canonical: the column sits where the contract puts it.
    EXPECT_EQ(textOf(space.db.scalar(QStringLiteral("SELECT base_json FROM cloud_sync_state"))),
              encodeSyncTablesUtf8(capture.baseline));
    EXPECT_EQ(textOf(space.db.scalar(QStringLiteral("SELECT pending_json FROM cloud_sync_state"))),
              encodeSyncTablesUtf8(capture.pending->tables));

    // The batch sent before the upgrade is the same batch: the cloud answers it as replayed.
    const int pushes = cloud->pushes;
    ASSERT_TRUE(test::await(space.controller->retryPending())) << space.message().toStdString();
    EXPECT_EQ(cloud->pushes, pushes + 1);
    EXPECT_EQ(cloud->version, 3);
    EXPECT_FALSE(space.repository->metadata().hasPending);
    EXPECT_TRUE(sameSyncTables(cloud->tables, test::await(space.repository->capture()).local));

    // The history record reads with the column.
    const QList<CloudResolutionSummary> history = test::await(space.repository->listResolutions(20, 0));
    ASSERT_EQ(history.size(), 1);
    const CloudResolutionRecord record = test::await(space.repository->readResolution(history.front().id()));
    EXPECT_EQ(record.local().rows(QStringLiteral("exams")).front().value(u"notes").toText(), QString());

    // And the next edit previews and syncs as before.
    space.db.execute(QStringLiteral("UPDATE exams SET notes = ?, revision = revision + 1, updated_at = updated_at + 1 "
                                    "WHERE id = 'ex1'"),
                     {QStringLiteral("带计算器")});
    ASSERT_TRUE(test::await(space.controller->preparePreview())) << space.message().toStdString();
    EXPECT_EQ(space.controller->preview()->plan().direction(), CloudSyncDirection::upload);
    ASSERT_TRUE(test::await(space.controller->confirm())) << space.message().toStdString();
    EXPECT_EQ(cloud->version, 4);
    EXPECT_EQ(cloud->tables.rows(QStringLiteral("exams")).front().value(u"notes").toText(), QStringLiteral("带计算器"));
    EXPECT_TRUE(sameSyncTables(cloud->tables, test::await(space.repository->capture()).local));
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
}

// A stored text that is damaged, not merely older, is left as it is and refused as before.
TEST_F(SyncAcrossAMigrationTest, ADamagedStoredDatasetIsLeftAsItIsAndRefusedAsBefore)
{
    synchroniseBeforeTheMigration();
    asStoredBeforeTheColumn();
    struct Case {
        const char* name;
        QByteArray text;
        QString refusal;
    };
    const Case cases[] = {
        {"not JSON", "{\"exams\":[", QStringLiteral("本机同步基线格式无效。")},
        {"exams not a list", "{\"exams\":{}}", QStringLiteral("本机同步基线格式无效。")},
        {"a row that is not an object", "{\"exams\":[1]}", QStringLiteral("本机同步基线格式无效。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.file(QStringLiteral("%1.db").arg(QString::fromLatin1(c.name).replace(u' ', u'-')));
        ASSERT_TRUE(QFile::copy(path, file));
        {
            Database db = Database::open(file);
            db.execute(QStringLiteral("UPDATE cloud_sync_state SET base_json = ?"), {QVariant(storedSyncDataset(c.text))});
            db.close();
        }
        Database db = openMigratedDatabase(file, chainWithStep(migrateScratchExamNotes), kSpaceSchemaVersion + 1);
        EXPECT_EQ(textOf(db.scalar(QStringLiteral("SELECT base_json FROM cloud_sync_state"))), c.text);
        OpenSpace space(std::move(db), cloud, clock);
        EXPECT_EQ(formatErrorOf([&] { test::await(space.repository->capture()); }), c.refusal);
    }
}

} // namespace
