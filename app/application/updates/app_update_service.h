#pragma once

#include "models/updates/app_update_feed.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

namespace velorin {

// Where the update controller gets the feed from (the web site, or a test double).
class AppUpdateFeedSource {
public:
    virtual ~AppUpdateFeedSource() = default;
    // Throws AppUpdateException with the sentence shown to the user.
    virtual QCoro::Task<AppUpdateFeed> fetch() = 0;
    // A running fetch ends at once and later ones fail.
    virtual void dispose() = 0;
};

// Reads "/updates.json" from the site origin over HTTPS: one client per fetch, no redirects,
// the certificate verified, 10 seconds for the whole answer and at most 16,384 bytes of body.
// Every failure becomes one of the service's sentences.
class AppUpdateService final : public AppUpdateFeedSource {
public:
    static constexpr std::chrono::milliseconds kTimeLimit{10'000};
    static constexpr qint64 kMaxBytes = 16'384;

    static inline const QString kClosedText = QStringLiteral("更新检查已关闭。");
    static inline const QString kStatusText = QStringLiteral("暂时无法读取官网更新信息，请稍后重试。");
    static inline const QString kTimeoutText = QStringLiteral("检查更新超时，请检查网络后重试。");
    static inline const QString kFormatText = QStringLiteral("官网更新信息暂时不可用，请稍后重试。");
    static inline const QString kNetworkText = QStringLiteral("无法检查更新，请检查网络后重试。");

    // origin: the normal form of the site origin (AppUpdateRelease::normalizedOrigin).
    explicit AppUpdateService(QString origin, std::chrono::milliseconds timeLimit = kTimeLimit);
    ~AppUpdateService() override;

    QUrl feedUrl() const;
    QCoro::Task<AppUpdateFeed> fetch() override;
    void dispose() override;
    // Fetches still waiting for their answer.
    int openFetches() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace velorin
