#pragma once

// An account space's business database with its sync state store, and an in-memory cloud that
// keeps versions and batches the way the backend does, for the controller tests.

#include "sync_builders.h"

#include "application/sync/cloud_sync_controller.h"
#include "application/sync/cloud_sync_gateway.h"
#include "application/sync/cloud_sync_services.h"
#include "data/data_space_store.h"
#include "data/space_database.h"
#include "data/sync/sqlite_cloud_sync_repository.h"
#include "models/sync/cloud_resolution_record.h"
#include "models/sync/cloud_sync_exception.h"
#include "platform/async_event.h"
#include "platform/id_source.h"
#include "platform/sqlite.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/table_rows.h"
#include "support/temp_dir.h"

#include <QCoroTimer>
#include <QHash>

#include <functional>
#include <memory>
#include <utility>

namespace velorin::test {

// The sample dataset of sync_builders.h with values the space database's own checks accept.
inline Dataset storedSample()
{
    Dataset d;
    d.add("semesters", {{"id", "s1"}, {"name", "2025 春"}, {"start_date", "2025-02-24"}, {"end_date", "2025-06-30"},
                        {"week1_monday", "2025-02-24"}, {"week_count", 16}, {"timezone", "Asia/Shanghai"}})
        .add("semester_periods", {{"id", "p1"}, {"semester_id", "s1"}, {"period_number", 1}, {"start_time", "08:00"},
                                  {"end_time", "08:45"}})
        .add("calendar_exceptions", {{"id", "e1"}, {"semester_id", "s1"}, {"actual_date", "2025-04-05"},
                                     {"effect", "no_class"}, {"label", "清明"}, {"notes", ""}})
        .add("courses", {{"id", "c1"}, {"semester_id", "s1"}, {"code", "MATH"}, {"name", "高等数学"}})
        .add("courses", {{"id", "c2"}, {"semester_id", "s1"}, {"code", "PHYS"}, {"name", "大学物理"}})
        .add("course_pages", {{"id", "pg1"}, {"course_id", "c1"}, {"body_markdown", ""}})
        .add("course_pages", {{"id", "pg2"}, {"course_id", "c2"}, {"body_markdown", ""}})
        .add("course_rules", {{"id", "r1"}, {"course_id", "c1"}, {"rule_key", "mon-1"}, {"weekday", 1},
                              {"start_period", 1}, {"end_period", 2}, {"session_type", "lecture"},
                              {"location", "A101"}, {"enabled", 1}})
        .add("course_rule_weeks", {{"rule_id", "r1"}, {"week_number", 1}})
        .add("course_rule_weeks", {{"rule_id", "r1"}, {"week_number", 2}})
        .add("course_sessions", {{"id", "ss1"}, {"course_id", "c1"}, {"rule_id", "r1"}, {"origin_date", "2025-03-03"},
                                 {"source_week", 1}, {"lesson_index", 1}, {"base_start_at", qint64(1740960000000)},
                                 {"base_end_at", qint64(1740962700000)}, {"base_location", "A101"},
                                 {"base_type", "lecture"}, {"base_status", "active"}, {"override_patch", "{}"}})
        .add("course_contents", {{"id", "ct1"}, {"session_id", "ss1"}, {"title", "极限"}, {"notes", ""}, {"position", 0}})
        .add("review_items", {{"id", "ri1"}, {"content_id", "ct1"}, {"status", "not_reviewed"}})
        .add("assignment_templates", {{"id", "tp1"}, {"course_id", "c1"}, {"title_pattern", "第一周作业"},
                                      {"notes_pattern", ""}, {"due_week_offset", 0}, {"due_weekday", 5},
                                      {"due_time", "23:59"}, {"calendar_policy", "fixed_date"}, {"enabled", 1}})
        .add("assignment_template_weeks", {{"template_id", "tp1"}, {"week_number", 1}})
        .add("tasks", {{"id", "t1"}, {"title", "买书"}, {"status", "todo"}, {"notes", ""}})
        .add("tasks", {{"id", "t2"}, {"title", "作业一"}, {"category", "assignment"}, {"status", "todo"},
                       {"course_id", "c1"}, {"notes", ""}})
        .add("tasks", {{"id", "t3"}, {"title", "复习"}, {"category", "study"}, {"status", "todo"}, {"course_id", "c1"},
                       {"review_item_id", "ri1"}, {"notes", ""}, {"visible_from", qint64(1740000000000)},
                       {"visible_until", qint64(1760000000000)}})
        .add("assignment_instances", {{"id", "ai1"}, {"course_id", "c1"}, {"task_id", "t2"}, {"template_id", "tp1"},
                                      {"source_week", 1}, {"base_values", "{}"}, {"overridden_fields", "[]"},
                                      {"base_template_revision", 1}})
        .add("exams", {{"id", "ex1"}, {"course_id", "c2"}, {"title", "期中"}, {"exam_type", "midterm"},
                       {"start_at", qint64(1745000000000)}, {"end_at", qint64(1745007200000)}, {"location", ""},
                       {"notes", ""}})
        .add("schedule_rules", {{"id", "sr1"}, {"rule_key", "gym"}, {"title", "健身"}, {"notes", ""}, {"weekday", 2},
                                {"valid_from", "2025-03-01"}, {"valid_until", "2025-06-30"}, {"start_time", "18:00"},
                                {"end_time", "19:00"}, {"end_day_offset", 0}, {"timezone", "Asia/Shanghai"},
                                {"enabled", 1}})
        .add("schedules", {{"id", "sc1"}, {"rule_id", "sr1"}, {"origin_date", "2025-03-04"}, {"base_title", "健身"},
                           {"base_notes", ""}, {"base_start_at", qint64(1741082400000)},
                           {"base_end_at", qint64(1741086000000)}, {"base_status", "active"},
                           {"timezone", "Asia/Shanghai"}, {"base_rule_revision", 1}, {"override_patch", "{}"}})
        .add("schedules", {{"id", "sc2"}, {"base_title", "看牙"}, {"base_notes", ""},
                           {"base_start_at", qint64(1741168800000)}, {"base_end_at", qint64(1741172400000)},
                           {"base_status", "active"}, {"timezone", "Asia/Shanghai"}, {"override_patch", "{}"}});
    return d;
}

// A real space database at the current schema version with the write gate of the owner's account space.
struct SyncSpace {
    explicit SyncSpace(const QString& owner = kOwner)
        : db(initializeDatabase(dir.file(QStringLiteral("velorin_data.db")))), repository(db, owner)
    {
        DataSpaceStore::installGuards(db, owner);
    }

    qint64 generation() { return repository.metadata().changeGeneration; }
    // Seeds local data as if it had been downloaded at the given server version.
    void seed(const Dataset& data, qint64 version = 1)
    {
        test::await(repository.finish([] {}, test::await(repository.capture()).generation, version, data.tables()));
    }
    // Local data written by the user: every row inserted as it is, nothing synchronised yet.
    void insertAll(const Dataset& data)
    {
        const SyncTables tables = data.tables();
        db.transaction([&](Transaction&) {
            for (const CloudTableSpec& spec : cloudSyncTables()) {
                for (const SyncRow& row : tables.rows(spec.index))
                    insertRow(db, spec.table, rowMapFromJson(row.toJson()));
            }
        });
    }
    // A local edit the way a controller writes: one row, its revision raised.
    void edit(const QString& table, const QString& id, const QString& column, const QVariant& value)
    {
        // Table and column are the test's own constants.
        db.execute(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + column
                       + QStringLiteral(" = ?, revision = revision + 1, updated_at = updated_at + 1 WHERE id = ?"),
                   {value, id});
    }
    SyncTables local() { return test::await(repository.capture()).local; }
    QString dump()
    {
        return tableRows(db, {"cloud_sync_state", "cloud_sync_generation", "cloud_sync_resolutions", "semesters", "courses", "course_pages",
                              "course_rules", "course_rule_weeks", "course_sessions", "tasks", "exams",
                              "schedule_rules", "schedules"});
    }

    TempDir dir;
    Database db;
    SqliteCloudSyncRepository repository;
};

// History records an older version of the store left in the space: `count` merges of the sample,
// created one millisecond apart from firstAt, with the given status; their ids in that order.
inline QStringList fillHistory(Database& db, int count, qint64 firstAt,
                               CloudResolutionStatus status = CloudResolutionStatus::confirmed,
                               const QString& owner = kOwner)
{
    const SyncTables tables = normalizeSyncTables(storedSample().tables(), owner);
    QStringList ids;
    for (int n = 0; n < count; ++n) {
        CloudResolutionSummary::Fields fields;
        fields.id = QStringLiteral("0c9e1f2a-7d3b-4e5f-9a8b-%1").arg(qint64(firstAt + n) % 1'000'000'000'000, 12, 10,
                                                                     QLatin1Char('0'));
        fields.ownerId = owner;
        fields.kind = CloudResolutionKind::merge;
        fields.status = status;
        fields.createdAt = firstAt + n;
        fields.baseVersion = 1;
        fields.remoteVersion = 1;
        fields.localGeneration = 1;
        if (status == CloudResolutionStatus::confirmed)
            fields.acknowledgedVersion = 1;
        const CloudResolutionRecord record(fields, {tables, tables, tables, tables, CloudAliasMap(),
                                                    JsonValue(JsonObject{})});
        insertRow(db, QStringLiteral("cloud_sync_resolutions"), record.toMap());
        ids.append(fields.id);
    }
    return ids;
}

// The server side in memory: one dataset, its version and the batches stored.
struct FakeCloud {
    struct Batch {
        qint64 expectedVersion = 0;
        qint64 serverVersion = 0;
        SyncTables content;
    };
    qint64 version = 0;
    SyncTables tables;
    QHash<QString, Batch> batches;
    int pulls = 0;
    int pushes = 0;
    int versionReads = 0;

    void store(const Dataset& data)
    {
        tables = data.tables();
        ++version;
    }
};

// A gateway to the in-memory cloud, with switches for the failures of the road.
class FakeCloudGateway final : public CloudSyncGateway {
public:
    explicit FakeCloudGateway(std::shared_ptr<FakeCloud> cloud) : cloud_(std::move(cloud)) {}

    QCoro::Task<CloudSnapshot> pull() override
    {
        ++cloud_->pulls;
        if (holdPull) {
            const std::shared_ptr<AsyncEvent> hold = holdPull;
            auto waitTask = AsyncEvent::wait(hold);
            co_await waitTask;
        }
        if (failPull)
            throw CloudSyncException(CloudSyncErrorKind::network, QStringLiteral("连接中断。\n本机资料未修改，请稍后重试。"));
        co_return CloudSnapshot(cloud_->version, cloud_->tables);
    }

    QCoro::Task<CloudPushAck> push(QString batchId, qint64 expectedVersion, SyncTables tables) override
    {
        ++cloud_->pushes;
        // The answer comes back through the event loop, as a server's does.
        auto answering = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await answering;
        if (failPushBeforeCommit)
            throw CloudSyncException(CloudSyncErrorKind::network, QStringLiteral("连接中断。\n提交结果尚未确认。"));
        if (pushRefusal) {
            if (refusalIsFinal)
                throw CloudBatchRefusedException(*pushRefusal, QStringLiteral("云端拒绝。"));
            throw CloudSyncException(*pushRefusal, QStringLiteral("云端拒绝。"));
        }
        const SyncTables& content = tables;
        if (cloud_->batches.contains(batchId)) {
            const FakeCloud::Batch batch = cloud_->batches.value(batchId);
            if (!sameSyncTables(batch.content, content) || batch.expectedVersion != expectedVersion)
                throw CloudBatchRefusedException(CloudSyncErrorKind::rejected, QStringLiteral("批次编号重复。"));
            co_return CloudPushAck{batch.serverVersion, batchId};
        }
        if (expectedVersion != cloud_->version)
            throw CloudSyncException(CloudSyncErrorKind::versionConflict, QStringLiteral("云端资料已被另一设备更新。"));
        cloud_->tables = tables;
        cloud_->version += 1;
        cloud_->batches.insert(batchId, {expectedVersion, cloud_->version, content});
        if (loseAcknowledgement) {
            loseAcknowledgement = false;
            throw CloudSyncException(CloudSyncErrorKind::network, QStringLiteral("连接中断。\n提交结果尚未确认。"));
        }
        co_return CloudPushAck{cloud_->version + ackVersionOffset, batchId};
    }

    QCoro::Task<qint64> readVersion() override
    {
        ++cloud_->versionReads;
        co_return cloud_->version;
    }

    QCoro::Task<> dispose() override
    {
        disposed = true;
        co_return;
    }

    // A pull waits until the test sets this.
    std::shared_ptr<AsyncEvent> holdPull;
    bool failPull = false;
    bool failPushBeforeCommit = false;
    bool loseAcknowledgement = false;
    std::optional<CloudSyncErrorKind> pushRefusal;
    // The refusal is the server's final word on the batch (a reused id, another owner's rows).
    bool refusalIsFinal = false;
    qint64 ackVersionOffset = 0;
    bool disposed = false;

private:
    std::shared_ptr<FakeCloud> cloud_;
};

// The workspace's part of a manual apply, counted.
struct ApplyRecorder {
    CloudApplyCallbacks callbacks()
    {
        CloudApplyCallbacks c;
        c.checkIdentity = [this] {
            if (signedOut)
                throw StateError(QStringLiteral("登录状态已变化，账号空间未打开，请重新登录。"));
        };
        c.prepare = [this]() -> QCoro::Task<> {
            ++prepares;
            if (duringPrepare)
                std::exchange(duringPrepare, {})();
            co_return;
        };
        c.reload = [this]() -> QCoro::Task<> {
            ++reloads;
            if (failReload)
                throw StateError(QStringLiteral("页面读取未完成。"));
            co_return;
        };
        c.finish = [this] { ++finishes; };
        return c;
    }

    bool signedOut = false;
    bool failReload = false;
    // Runs once, in the next prepare: what the student does while the write is about to commit.
    std::function<void()> duringPrepare;
    int prepares = 0;
    int reloads = 0;
    int finishes = 0;
};

// The title of the task with this id in the tables; empty without one.
inline QString taskTitle(const SyncTables& tables, const QString& id)
{
    for (const SyncRow& row : tables.rows(QStringLiteral("tasks"))) {
        if (row.value(u"id").toText() == id)
            return row.value(u"title").toText();
    }
    return QString();
}

// The workspace's part of an automatic run that may always apply and has nothing to reload.
inline AutoSyncCallbacks plainAutomaticRun()
{
    AutoSyncCallbacks automatic;
    automatic.reload = []() -> QCoro::Task<> { co_return; };
    automatic.prepare = []() -> QCoro::Task<> { co_return; };
    automatic.finish = [] {};
    automatic.mayApply = [] { return true; };
    automatic.stillValid = [] { return true; };
    return automatic;
}

// Both sides agreed on the sample at version 1; then this device renamed t1 and the cloud renamed
// exam ex1, so that a sync merges without asking.
struct MergingSpaces {
    MergingSpaces() : cloud(std::make_shared<FakeCloud>())
    {
        cloud->store(storedSample());
        space.seed(storedSample(), cloud->version);
        space.edit("tasks", "t1", "title", QStringLiteral("本机改名"));
        Dataset remote = storedSample();
        remote.set("exams", "ex1", {{"title", "云端期中"}, {"revision", 2}});
        cloud->store(remote);
        controller = std::make_unique<CloudSyncController>(recorder.callbacks(), std::make_unique<FakeCloudGateway>(cloud),
                                                           space.repository, clock, RandomIdSource::instance());
    }

    QString message() const { return controller->message().value_or(QString()); }

    std::shared_ptr<FakeCloud> cloud;
    SyncSpace space;
    ApplyRecorder recorder;
    FakeClock clock{1'750'000'000'000};
    std::unique_ptr<CloudSyncController> controller;
};

} // namespace velorin::test
