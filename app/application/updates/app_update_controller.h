#pragma once

#include "models/updates/app_update_preferences.h"
#include "models/updates/app_update_status.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace velorin {

class AppUpdateFeedSource;
class AppUpdatePreferencesStore;
class AsyncEvent;
class Clock;

// Decides when the program reads the update feed, which release it offers and what the user
// sees about it. Automatic checks are gated by the last attempt kept in the preferences
// (timings::kUpdateStartupGap after a successful attempt for the start-up check,
// kUpdateSuccessGap after a success, kUpdateFailureGap after a failure); manual checks bypass
// the gates, report their failures and offer a found release even when it was ignored or
// snoozed. One check runs at a time; later requests join it.
//
// Without a feed source (no site origin configured) every check is off and nothing is read.
class AppUpdateController : public QObject {
    Q_OBJECT
public:
    static inline const QString kNoReleaseText = QStringLiteral("官网暂未提供此平台的更新信息，请稍后重试。");
    static inline const QString kFailedText = QStringLiteral("无法检查更新，请检查网络后重试。");
    static inline const QString kHideNotSavedText =
        QStringLiteral("已在本次打开期间隐藏更新提醒，但未能保存设置；重新打开后可能再次提醒。");
    static constexpr qint64 kSnoozeLength = 24 * 3'600'000LL;

    // version and buildNumber as the package information gives them.
    AppUpdateController(QString version, QString buildNumber, std::shared_ptr<AppUpdateFeedSource> feed,
                        std::shared_ptr<AppUpdatePreferencesStore> store, const Clock& clock,
                        QObject* parent = nullptr);
    ~AppUpdateController() override;

    const QString& version() const { return version_; }
    const QString& buildNumber() const { return buildNumber_; }
    // The installed version and build parse.
    bool supported() const { return installed_.has_value(); }
    // A site origin is configured, so checks can run at all.
    bool checksEnabled() const { return feed_ != nullptr; }

    AppUpdateStatus status() const { return status_; }
    const std::optional<AppUpdateRelease>& candidate() const { return candidate_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    bool checking() const { return checking_; }
    const AppUpdatePreferences& preferences() const { return preferences_; }
    bool disposed() const { return disposed_; }

    // Reads the preferences once (every call waits for that read) and, when asked, runs the
    // start-up check once. Never fails.
    QCoro::Task<> initialize(bool checkAutomatically = true);
    // A gated, silent check.
    QCoro::Task<> checkAutomatically();
    // An ungated check that reports its failure.
    QCoro::Task<> checkManually();
    // Hide the candidate for 24 hours, or for good; refused while a check runs.
    QCoro::Task<> remindLater();
    QCoro::Task<> ignoreVersion();
    // Ends a running fetch and stops notifications; every later step ends silently.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    struct Check;

    QCoro::Task<> readPreferences(std::shared_ptr<AsyncEvent> done);
    QCoro::Task<> checkForUpdate(bool manual, bool startup);
    QCoro::Task<> performCheck(std::shared_ptr<Check> check);
    QCoro::Task<> fetchAndApply(std::shared_ptr<Check> check);
    QCoro::Task<bool> persist();
    QCoro::Task<> hideCandidate();
    std::optional<AppUpdateRelease> selectCandidate(qint64 now) const;
    AppUpdateStatus statusFromCandidate() const;
    void emitChanged();

    QString platform_;
    QString version_;
    QString buildNumber_;
    std::optional<AppUpdateVersion> installed_;
    std::shared_ptr<AppUpdateFeedSource> feed_;
    std::shared_ptr<AppUpdatePreferencesStore> store_;
    const Clock& clock_;

    AppUpdatePreferences preferences_;
    std::optional<AppUpdateRelease> candidate_;
    AppUpdateStatus status_ = AppUpdateStatus::idle;
    std::optional<QString> errorText_;
    bool checking_ = false;
    bool disposed_ = false;
    bool preferencesUsable_ = true;
    bool startupRequested_ = false;
    std::optional<QString> manualIdentity_;
    std::shared_ptr<AsyncEvent> read_;
    std::shared_ptr<Check> current_;
    std::shared_ptr<AsyncEvent> writeTail_;
};

} // namespace velorin
