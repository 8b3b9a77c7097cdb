#pragma once

#include "application/updates/app_update_preferences_store.h"
#include "application/updates/app_update_service.h"
#include "models/updates/app_update_status.h"
#include "platform/async_event.h"
#include "platform/json_value.h"

#include <optional>

namespace velorin::test {

inline const QString kUpdateOrigin = QStringLiteral("https://velorin.example");

// A feed of one linux release (and an android one, which the controller never offers).
inline AppUpdateFeed updateFeed(const QString& version, qint64 build, bool withLinux = true)
{
    JsonArray releases;
    for (const char* platform : {"android", "linux"}) {
        if (!withLinux && QLatin1String(platform) == QLatin1String("linux"))
            continue;
        const bool android = QLatin1String(platform) == QLatin1String("android");
        releases.push_back(JsonObject{
            {"platform", platform},
            {"channel", "website"},
            {"version", version},
            {"build", build},
            {"summary", "课程表导入更稳定，提醒不再重复。"},
            {"download_url", android ? "/install-android.html" : "/install.html"},
            {"notes_url", QString(QStringLiteral("/whats-new.html#v") + version)}});
    }
    return AppUpdateFeed::fromJson(JsonObject{{"schema_version", 1}, {"releases", JsonValue(std::move(releases))}},
                                   kUpdateOrigin);
}

// The web site as the controller sees it: answers with the feed or the failure it is given, at
// once or when the test releases it.
class FakeUpdateFeed final : public AppUpdateFeedSource {
public:
    QCoro::Task<AppUpdateFeed> fetch() override
    {
        ++fetches;
        if (disposed)
            throw AppUpdateException(AppUpdateService::kClosedText);
        if (hold) {
            gate_ = std::make_shared<AsyncEvent>();
            const auto gate = gate_;
            auto waitTask = AsyncEvent::wait(gate);
            co_await waitTask;
        }
        if (failure)
            throw AppUpdateException(*failure);
        if (!feed)
            throw std::runtime_error("no feed");
        // A copy: QCoro moves from a non-const lvalue given to co_return.
        AppUpdateFeed answer = *feed;
        co_return answer;
    }
    void dispose() override
    {
        disposed = true;
        if (gate_)
            gate_->fail(std::make_exception_ptr(AppUpdateException(AppUpdateService::kClosedText)));
    }
    // Lets a held fetch answer.
    void release()
    {
        if (gate_)
            gate_->set();
        gate_.reset();
    }
    bool waiting() const { return gate_ && !gate_->isSet(); }

    std::optional<AppUpdateFeed> feed;
    std::optional<QString> failure;
    bool hold = false;
    bool disposed = false;
    int fetches = 0;

private:
    std::shared_ptr<AsyncEvent> gate_;
};

// The real file store, with writes that can be made to fail.
class FlakyPreferencesStore final : public AppUpdatePreferencesStore {
public:
    FlakyPreferencesStore(const QString& folder, IdSource& ids)
        : file(kUpdateOrigin, [folder] { return folder; }, ids)
    {
    }
    QCoro::Task<AppUpdatePreferences> read() override
    {
        ++reads;
        co_return file.readNow();
    }
    QCoro::Task<> write(AppUpdatePreferences preferences) override
    {
        ++writes;
        if (failWrites)
            throw StateError(QStringLiteral("Update preferences not saved"));
        file.writeNow(preferences);
        co_return;
    }

    FileAppUpdatePreferencesStore file;
    bool failWrites = false;
    int reads = 0;
    int writes = 0;
};

} // namespace velorin::test
