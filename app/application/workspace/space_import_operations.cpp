/*
 * Runs a first import in two operations that meet in the workspace state. A preview step stores
 * importPreview and, for a backup file, previewedBackup as well; confirmStep() takes both and
 * passes them to importStep(), which writes the data. After the write the views are read again,
 * and reminders are resumed whether the import succeeded or not. The steps are coroutines, so they
 * look at a guarded pointer after a wait before they touch members again.
 */
#include "application/workspace/space_import_operations.h"

#include "application/workspace/account_session.h"
#include "application/workspace/file_window_closer.h"
#include "application/workspace/space_idle_wait.h"
#include "application/workspace/space_view_reload.h"
#include "application/workspace/workspace_log.h"
#include "application/workspace/workspace_operation_runner.h"
#include "application/workspace/workspace_state.h"
#include "data/space_import.h"
#include "platform/attempt.h"
#include "platform/errors.h"

namespace velorin {

QString SpaceImportOperations::previewFirstText() { return QStringLiteral("请先预览资料。"); }

QString SpaceImportOperations::backupChangedText() { return QStringLiteral("备份文件已变化，请重新选择并预览。"); }

QString SpaceImportOperations::emptyAccountFirstText()
{
    return QStringLiteral("请先进入空的账号空间，再导入本机备份。");
}

QString SpaceImportOperations::importedNotice()
{
    return QStringLiteral("资料已复制到当前账号的本机空间。原资料保留，尚未上传云端；提醒请按需要重新开启。");
}

SpaceImportOperations::SpaceImportOperations(WorkspaceState& state, const AccountSession& session,
                                             FileWindowCloser& files, SpaceIdleWait& idle,
                                             WorkspaceOperationRunner& runner, SpaceViewReload& viewReload,
                                             DataSpaceStore& store, IdSource& ids)
    : state_(state), session_(session), files_(files), idle_(idle), runner_(runner), viewReload_(viewReload),
      store_(store), ids_(ids)
{
}

SpaceImportOperations::~SpaceImportOperations() = default;

bool SpaceImportOperations::canImportOffline() const
{
    // The local copy keeps the bundle alive through the checks and the transaction.
    const std::shared_ptr<WorkspaceBundle> bundle = state_.bundle;
    if (state_.disposed || state_.busy || state_.locked || !bundle || bundle->space.isOffline())
        return false;
    session_.check(bundle->space);
    const bool empty = bundle->database.transaction([](Transaction& tx) { return SpaceImporter::isEmpty(tx); },
                                                    TransactionMode::Deferred);
    // Checked again after the read, so that no answer is given for a space the sign-in has stopped
    // owning.
    session_.check(bundle->space);
    return empty;
}

QCoro::Task<bool> SpaceImportOperations::previewOfflineCopy()
{
    return runner_.perform([this] { return previewOfflineStep(); });
}

QCoro::Task<> SpaceImportOperations::previewOfflineStep()
{
    // An empty previewedBackup is what later sends importStep() down the offline branch, so a
    // backup left from an earlier preview must go.
    state_.previewedBackup.reset();
    state_.importPreview.reset();
    const std::shared_ptr<WorkspaceBundle> bundle = state_.bundle;
    if (!bundle)
        throw StateError(QStringLiteral("只能把本机资料复制到尚未录入资料的账号空间。"));
    SpaceImporter importer(store_, ids_);
    state_.importPreview =
        std::make_shared<const SpaceImportPreview>(importer.previewImport(bundle->space, bundle->database));
    co_return;
}

QCoro::Task<bool> SpaceImportOperations::previewBackupImport()
{
    return runner_.perform([this] { return previewBackupStep(); });
}

QCoro::Task<> SpaceImportOperations::previewBackupStep()
{
    QPointer<SpaceImportOperations> self(this);
    // Both go before the first check, so a refused or abandoned preview leaves nothing older to
    // confirm.
    state_.importPreview.reset();
    state_.previewedBackup.reset();
    const std::shared_ptr<WorkspaceBundle> bundle = state_.bundle;
    if (!bundle || bundle->space.isOffline() || !bundle->backup || !SpaceImporter::isEmpty(bundle->database))
        throw StateError(emptyAccountFirstText());
    auto reading = bundle->backup->readForImport(std::nullopt);
    std::optional<VerifiedLocalBackup> backup = co_await reading;
    // No backup read, or another space opened during the wait, ends the step without an error and
    // without a preview.
    if (!self || !backup || state_.bundle != bundle)
        co_return;
    SpaceImporter importer(store_, ids_);
    // Made before either field is set: if it throws, the state holds neither half of the pair. The
    // backup is moved into the state only after the preview has been made from it.
    auto preview = std::make_shared<const SpaceImportPreview>(
        importer.previewBackupImport(bundle->space, bundle->database, *backup));
    state_.importPreview = std::move(preview);
    state_.previewedBackup = std::make_shared<const VerifiedLocalBackup>(std::move(*backup));
}

void SpaceImportOperations::cancelImportPreview()
{
    // Ignored while an operation runs, so a confirmation in progress keeps the preview it shows.
    if (state_.busy)
        return;
    state_.importPreview.reset();
    state_.previewedBackup.reset();
    state_.notify();
}

QCoro::Task<bool> SpaceImportOperations::confirmImport()
{
    return runner_.perform([this] { return confirmStep(); });
}

void SpaceImportOperations::resumeReminders(const std::shared_ptr<WorkspaceBundle>& bundle) const
{
    // Reminders stay suspended while file windows are blocked or the workspace is locked, and for
    // a space that the sign-in no longer matches.
    if (files_.blocked() || state_.locked || !bundle->reminders || !session_.matches(bundle->space))
        return;
    bundle->reminders->resumeAfterFailedSpaceSwitch();
}

QCoro::Task<> SpaceImportOperations::confirmStep()
{
    QPointer<SpaceImportOperations> self(this);
    const std::shared_ptr<WorkspaceBundle> bundle = state_.bundle;
    if (!bundle)
        throw StateError(previewFirstText());
    session_.check(bundle->space);
    if (!state_.importPreview)
        throw StateError(previewFirstText());
    // These copies keep the preview and its backup alive and paired through the waits below,
    // whatever happens to the state's fields.
    const std::shared_ptr<const SpaceImportPreview> preview = state_.importPreview;
    const std::shared_ptr<const VerifiedLocalBackup> previewed = state_.previewedBackup;
    // Waiting comes before anything is closed or suspended, so a timeout can leave this step
    // directly with nothing to undo.
    auto waiting = idle_.wait(bundle);
    co_await waiting;
    if (!self)
        co_return;

    // The failure is caught instead of thrown on, because the reminders that the step may have
    // suspended must be resumed first.
    auto importing = attempt([&] { return importStep(bundle, preview, previewed); });
    std::exception_ptr failure = (co_await importing).failure;
    if (!self)
        co_return;
    // Once the step has ended well, the data is in.
    const bool committed = !failure;
    if (committed) {
        // Set before the views are read, since from here on they lag behind the written data.
        state_.reloadPending = true;
        auto reloading = attempt([&] { return viewReload_.reload(bundle); });
        failure = (co_await reloading).failure;
        if (!self)
            co_return;
        if (!failure) {
            // The open pages stay: the account page shows the notice of what was copied.
            state_.importPreview.reset();
            state_.previewedBackup.reset();
            state_.notice = importedNotice();
        }
    }
    // Reached after a failed import too, once the attempt to read the views is over or was
    // skipped.
    resumeReminders(bundle);
    if (failure && committed) {
        // The data is in: the import counts as done, and the views wait for a retried read.
        logWorkspaceFailure("First import reload", failure);
        // Example: the import succeeds and the reload throws. committed is true and failure is
        // set, so the preview is dropped, the notice is shown and nothing is thrown; a kept
        // preview would offer the same import again.
        state_.importPreview.reset();
        state_.previewedBackup.reset();
        state_.notice = importedNotice();
        co_return;
    }
    // Only a failed import gets here with a failure. Its preview is still in the state.
    if (failure)
        std::rethrow_exception(failure);
}

// The import itself, with file windows closed and reminders held back. It returns without a throw
// only once the data is in, or when this object went while it waited (the caller looks first).
QCoro::Task<> SpaceImportOperations::importStep(std::shared_ptr<WorkspaceBundle> bundle,
                                                std::shared_ptr<const SpaceImportPreview> preview,
                                                std::shared_ptr<const VerifiedLocalBackup> previewed)
{
    QPointer<SpaceImportOperations> self(this);
    auto closing = files_.close();
    co_await closing;
    if (!self)
        co_return;
    // Reminders are suspended after the windows have closed, so a failed closing leaves them
    // running.
    if (bundle->reminders) {
        auto suspending = bundle->reminders->suspendAndClearForSpaceSwitch();
        co_await suspending;
        if (!self)
            co_return;
    }
    // The sign-in may have changed during the waits above.
    session_.check(bundle->space);
    // Handed to the importer so that ownership can be checked during the import as well; it throws
    // instead of returning a result. It holds the guarded pointer because it may not rely on this
    // object.
    const auto identityCheck = [self, bundle] {
        if (!self)
            throw StateError(AccountSession::identityChangedText());
        self->session_.check(bundle->space);
    };
    SpaceImporter importer(store_, ids_);
    if (previewed) {
        // The file is read again and must be the one the preview was made from.
        auto reading = bundle->backup->readForImport(previewed->path());
        const std::optional<VerifiedLocalBackup> again = co_await reading;
        if (!self)
            co_return;
        // A file that can no longer be read counts as changed, just like one with another hash.
        // Either way the step throws before the importer is called.
        if (!again || again->sha256() != previewed->sha256())
            throw StateError(backupChangedText());
        session_.check(bundle->space);
        importer.importBackup(bundle->space, bundle->database, *preview, *again, identityCheck);
    } else {
        // There is no file to compare here; the preview itself is passed on to the importer.
        importer.importOffline(bundle->space, bundle->database, *preview, identityCheck);
    }
}

} // namespace velorin
