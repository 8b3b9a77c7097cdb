/*
 * Reads the local data inventory and runs the export or verification of a backup for a page,
 * keeping the latest results and one message for the user. The three operations share busy_ as a
 * gate: a call that finds it set, or finds the controller disposed, returns at once. The two
 * backup operations go through attempt, which sets busy_ and hands an error back as a value; its
 * caller then clears busy_ and notifies. While the service runs the controller may be disposed or
 * destroyed, so both are checked again afterwards.
 */
#include "application/sync/sync_preparation_controller.h"

#include "platform/errors.h"

#include <QLoggingCategory>
#include <QPointer>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcPreparation, "velorin.sync")

const QString kLoadFailedText = QStringLiteral("读取本机数据清单失败，已有数据没有被修改。请重试。");
const QString kExportFailedText = QStringLiteral("导出本地备份失败，原数据库没有被修改。请检查保存位置后重试。");
const QString kRefreshFailedText = QStringLiteral("备份已导出，但刷新本机数据清单失败。请重新检查清单。");
const QString kVerifyFailedText = QStringLiteral("备份校验失败。当前数据库没有被替换或修改。");

// The sentence of a format or state error, else the operation's own.
QString messageOf(std::exception_ptr failure, const QString& fallback)
{
    try {
        std::rethrow_exception(failure);
    } catch (const FormatError& error) {
        return error.text();
    } catch (const StateError& error) {
        return error.text();
    } catch (...) {
        qCWarning(lcPreparation, "A backup operation failed (%s).", errorTypeName(failure));
    }
    return fallback;
}

} // namespace

SyncPreparationController::SyncPreparationController(SyncBackupService& backup,
                                                     SqliteSyncPreparationRepository& repository)
    : backup_(backup), repository_(repository)
{
}

// repository_ refers to the object held by ownedRepository_, so ownedRepository_ has to stay
// declared before it; members are initialised in that order.
SyncPreparationController::SyncPreparationController(SyncBackupService& backup,
                                                     std::unique_ptr<SqliteSyncPreparationRepository> repository)
    : backup_(backup), ownedRepository_(std::move(repository)), repository_(*ownedRepository_)
{
}

void SyncPreparationController::notify()
{
    if (!disposed_)
        Q_EMIT changed();
}

void SyncPreparationController::dispose() { disposed_ = true; }

QCoro::Task<> SyncPreparationController::load()
{
    if (disposed_ || busy_)
        co_return;
    busy_ = true;
    message_.reset();
    notify();
    try {
        snapshot_ = repository_.inspect();
    } catch (...) {
        qCWarning(lcPreparation, "Reading the local inventory failed (%s).", errorTypeName(std::current_exception()));
        message_ = kLoadFailedText;
    }
    busy_ = false;
    notify();
}

QCoro::Task<SyncPreparationController::BackupAttempt> SyncPreparationController::attempt(BackupCall call)
{
    busy_ = true;
    message_.reset();
    notify();
    BackupAttempt attempt;
    try {
        auto callTask = (backup_.*call)();
        // No member is touched after this await, so the coroutine can finish even when the
        // controller was destroyed meanwhile.
        attempt.result = co_await callTask;
    } catch (...) {
        attempt.failure = std::current_exception();
    }
    // busy_ is still true here; the caller clears it after storing the outcome, so no second
    // operation starts in between.
    co_return attempt;
}

QCoro::Task<bool> SyncPreparationController::exportBackup()
{
    if (disposed_ || busy_)
        co_return false;
    QPointer<SyncPreparationController> self(this);
    auto attemptTask = attempt(&SyncBackupService::exportBackup);
    const BackupAttempt attempted = co_await attemptTask;
    // The controller was destroyed during the wait, so not even busy_ may be reset.
    if (!self)
        co_return false;
    bool done = false;
    if (attempted.failure) {
        if (!disposed_)
            message_ = messageOf(attempted.failure, kExportFailedText);
    } else if (attempted.result && !disposed_) {
        lastExport_ = attempted.result;
        try {
            // The export has already succeeded: a failed refresh keeps the earlier snapshot, sets
            // a message and still returns true.
            snapshot_ = repository_.inspect();
        } catch (...) {
            message_ = kRefreshFailedText;
        }
        done = true;
    } else if (attempted.result) {
        // Disposed during the export: it counts as done, but nothing is stored.
        done = true;
    }
    busy_ = false;
    notify();
    co_return done;
}

QCoro::Task<bool> SyncPreparationController::verifyBackup()
{
    if (disposed_ || busy_)
        co_return false;
    QPointer<SyncPreparationController> self(this);
    auto attemptTask = attempt(&SyncBackupService::verifyBackup);
    const BackupAttempt attempted = co_await attemptTask;
    if (!self)
        co_return false;
    if (attempted.failure && !disposed_)
        message_ = messageOf(attempted.failure, kVerifyFailedText);
    if (attempted.result && !disposed_)
        lastVerify_ = attempted.result;
    busy_ = false;
    notify();
    // After a cancelled choice both fields are empty, which gives false without a message.
    co_return !attempted.failure && attempted.result.has_value();
}

} // namespace velorin
