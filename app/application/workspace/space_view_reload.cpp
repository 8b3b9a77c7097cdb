/*
 * Reads a bundle's three views again and records the outcome in the shared workspace state.
 * Success clears the pending flag and message; failure leaves the flag alone, sets the message and
 * throws the same text.
 */
#include "application/workspace/space_view_reload.h"

#include "application/workspace/account_session.h"
#include "application/workspace/workspace_log.h"
#include "application/workspace/workspace_state.h"
#include "platform/errors.h"

#include <QPointer>

namespace velorin {

namespace {

const QString kReloadFailedText =
    QStringLiteral("云端资料已保存到本机，但页面读取未完成。请重试读取；在成功前暂不能编辑，已有资料保持不变。");

} // namespace

SpaceViewReload::SpaceViewReload(WorkspaceState& state, const AccountSession& session)
    : state_(state), session_(session)
{
}

SpaceViewReload::~SpaceViewReload() = default;

QString SpaceViewReload::retryFailedText() { return QStringLiteral("暂时无法重新读取本机资料，请重试或重新打开应用。"); }

QCoro::Task<> SpaceViewReload::reload(std::shared_ptr<WorkspaceBundle> bundle)
{
    QPointer<SpaceViewReload> self(this);
    // QCoro tasks start when called, so all three reads are under way before the first wait.
    auto tasks = settledViewLoad(bundle->tasks->reload());
    auto academic = settledViewLoad(bundle->academic->reload());
    auto personal = settledViewLoad(bundle->personal->reload());
    co_await tasks;
    co_await academic;
    co_await personal;
    if (!self)
        co_return;
    session_.check(bundle->space);
    bool good = true;
    // A view can be loaded and still carry a message; that counts as a failed read, so one such
    // view keeps the reload pending.
    for (SpaceViewController* view : {bundle->tasks.get(), bundle->academic.get(), bundle->personal.get()})
        good = good && view->loaded() && !view->message().has_value();
    if (good) {
        state_.reloadPending = false;
        state_.reloadMessage.reset();
        co_return;
    }
    state_.reloadMessage = kReloadFailedText;
    throw StateError(kReloadFailedText);
}

} // namespace velorin
