#include "application/workspace/space_opener.h"

#include "application/workspace/cloud_operations.h"
#include "application/workspace/workspace_bundle.h"
#include "application/workspace/workspace_log.h"
#include "application/workspace/workspace_operation_runner.h"
#include "application/workspace/workspace_parts.h"
#include "data/data_space_store.h"
#include "data/space_workers.h"
#include "platform/attempt.h"
#include "platform/errors.h"

#include <QPointer>

namespace velorin {

SpaceOpener::SpaceOpener(DataSpaceStore& store, WorkspaceParts& parts, ReminderGateway& reminderGateway,
                         CloudOperations& cloud)
    : store_(store), parts_(parts), reminderGateway_(reminderGateway), cloud_(cloud)
{
}

SpaceOpener::~SpaceOpener() = default;

QString SpaceOpener::unreadableSpaceText() { return QStringLiteral("无法完整读取这个数据空间，原资料已保留。"); }

std::shared_ptr<WorkspaceBundle> SpaceOpener::openDatabase(const DataSpace& space, bool guarded)
{
    auto bundle = std::make_shared<WorkspaceBundle>(space);
    bundle->database = store_.open(space, DataSpaceStore::OwnerCheck::ByCaller,
                                   guarded ? DataSpaceStore::Guards::InOpen : DataSpaceStore::Guards::ByCaller);
    return bundle;
}

// The owner checks read every table of the space, on a worker of their own.
QCoro::Task<> SpaceOpener::checkOwner(std::shared_ptr<WorkspaceBundle> bundle)
{
    auto checks = std::make_unique<SpaceWorkers>(bundle->database);
    std::exception_ptr failure;
    try {
        auto checking =
            checks->read<bool>([owner = bundle->space.owner()](const SqlExecutor& tx, const std::atomic<bool>&) {
                DataSpaceStore::validateOwner(tx, owner);
                return true;
            });
        co_await checking;
    } catch (...) {
        failure = std::current_exception();
    }
    auto closing = checks->close();
    co_await closing;
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> SpaceOpener::readViews(std::shared_ptr<WorkspaceBundle> bundle)
{
    buildViews(*bundle);
    auto loading = loadViews(*bundle);
    co_await loading;
}

void SpaceOpener::requireViewsRead(const QPointer<SpaceOpener>& self, const WorkspaceBundle& bundle)
{
    if (!self)
        throw StateError(WorkspaceOperationRunner::genericFailureText());
    if (!bundle.academic->loaded() || !bundle.tasks->loaded() || !bundle.personal->loaded())
        throw StateError(unreadableSpaceText());
}

QCoro::Task<std::shared_ptr<WorkspaceBundle>> SpaceOpener::endOpening(std::shared_ptr<WorkspaceBundle> bundle,
                                                                       std::exception_ptr failure,
                                                                       std::function<void()> last)
{
    if (!failure) {
        try {
            last();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        auto discarding = discard(bundle, "Closing a half-opened space");
        co_await discarding;
        std::rethrow_exception(failure);
    }
    co_return bundle;
}

QCoro::Task<std::shared_ptr<WorkspaceBundle>> SpaceOpener::open(DataSpace space)
{
    QPointer<SpaceOpener> self(this);
    std::shared_ptr<WorkspaceBundle> bundle = openDatabase(space, true);
    // The checks run while the views read, and end before anything else uses the space.
    auto checking = checkOwner(bundle);
    auto reading = attempt([this, bundle] { return readViews(bundle); });
    std::exception_ptr failure = (co_await reading).failure;
    try {
        co_await checking;
    } catch (...) {
        // A space that fails its checks is refused with their sentence, as when they ran first.
        failure = std::current_exception();
    }
    auto ending = endOpening(bundle, failure, [&] {
        requireViewsRead(self, *bundle);
        buildServices(bundle);
    });
    co_return co_await ending;
}

QCoro::Task<std::shared_ptr<WorkspaceBundle>> SpaceOpener::openViews(DataSpace space)
{
    QPointer<SpaceOpener> self(this);
    // Only reads come before finishOpen: the guards wait for it too.
    std::shared_ptr<WorkspaceBundle> bundle = openDatabase(space, false);
    auto reading = attempt([this, bundle] { return readViews(bundle); });
    std::exception_ptr failure = (co_await reading).failure;
    auto ending = endOpening(bundle, failure, [&] { requireViewsRead(self, *bundle); });
    co_return co_await ending;
}

QCoro::Task<> SpaceOpener::finishOpen(std::shared_ptr<WorkspaceBundle> bundle)
{
    QPointer<SpaceOpener> self(this);
    store_.guard(bundle->database, bundle->space);
    auto checking = checkOwner(bundle);
    co_await checking;
    if (!self)
        throw StateError(WorkspaceOperationRunner::genericFailureText());
    buildServices(bundle);
}

void SpaceOpener::buildViews(WorkspaceBundle& bundle)
{
    SpaceViews views = parts_.createViews(bundle.database, bundle.space, store_);
    bundle.academic = std::move(views.academic);
    bundle.tasks = std::move(views.tasks);
    bundle.personal = std::move(views.personal);
    bundle.personalSchedules = views.personalSchedules;
    bundle.academicController = views.academicController;
    bundle.taskController = views.taskController;
}

// The three views read side by side; the space is usable only when all of them were read. The
// academic view reads on a worker of its own (its read, as the sync's reloads make it), while the
// window's thread reads the tasks and the personal schedules: a full term's sessions and its tasks
// each take most of the read, and the first page waits for both.
QCoro::Task<> SpaceOpener::loadViews(WorkspaceBundle& bundle)
{
    auto academic = settledViewLoad(bundle.academic->reload());
    auto tasks = settledViewLoad(bundle.tasks->load());
    auto personal = settledViewLoad(bundle.personal->load());
    co_await academic;
    co_await tasks;
    co_await personal;
}

void SpaceOpener::buildServices(const std::shared_ptr<WorkspaceBundle>& bundle)
{
    DataSpaceStore* store = &store_;
    bundle->reminders = parts_.createReminders(ReminderInputs{
        bundle->database, [store] { return store->allocateNotificationId(); }, *bundle->academic, *bundle->tasks,
        *bundle->personal, reminderGateway_, bundle->academicController, bundle->taskController,
        bundle->personalSchedules});
    bundle->backup = parts_.createBackup(bundle->database, bundle->space, store_);
    if (!bundle->space.isOffline()) {
        CloudSyncParts cloud =
            parts_.createCloudSync(bundle->database, *bundle->space.identity(), cloud_.applyCallbacks(bundle));
        bundle->syncRepository = std::move(cloud.repository);
        bundle->cloudSync = std::move(cloud.controller);
    }
    bundle->syncPreparation = parts_.createSyncPreparation(bundle->database, *bundle->backup);
}

QCoro::Task<> SpaceOpener::discard(std::shared_ptr<WorkspaceBundle> bundle, const char* operation)
{
    try {
        auto closing = bundle->close();
        co_await closing;
    } catch (...) {
        logWorkspaceFailure(operation, std::current_exception());
    }
}

} // namespace velorin
