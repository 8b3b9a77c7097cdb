// The update controller on a fake clock, a scripted web site and the real preferences file.

#include "application/updates/app_update_controller.h"
#include "models/common/timings.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_id_source.h"
#include "support/temp_dir.h"
#include "support/updates/update_fakes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

constexpr qint64 kStart = 1789351200000LL; // 2026-09-14T02:00:00Z
// The fake clock and the stored times count milliseconds, so kHour is 3,600,000.
constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;

// Platform, channel, version and build, joined the way identity() writes them. It must match the
// feed that SetUp() prepares, since tests compare it with both the candidate and the stored
// choices.
const QString kIdentity = QStringLiteral("linux/website/1.4.0/27");

// SetUp() makes the feed and the store but no controller, so a test can seed the file, set the
// clock or change the feed before it calls start(). Tests then steer time through clock.advance()
// and count feed->fetches to see whether a check reached the site.
class AppUpdateControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        feed = std::make_shared<FakeUpdateFeed>();
        // 1.4.0 build 27 is newer than the 1.3.0 build 20 that start() installs by default, so a
        // successful check offers an update unless a test changes one side.
        feed->feed = updateFeed(QStringLiteral("1.4.0"), 27);
        store = std::make_shared<FlakyPreferencesStore>(dir.path(), ids);
    }
    void TearDown() override
    {
        // Stays null in a test that builds its own controller on the stack.
        if (controller)
            controller->dispose();
    }

    // Each call ends the current run and begins another on the same feed, store and clock, so
    // fetches, reads and notifications add up over runs. The old controller is destroyed here: a
    // reference from an earlier start() must not be used afterwards.
    AppUpdateController& start(const QString& version = QStringLiteral("1.3.0"),
                               const QString& build = QStringLiteral("20"))
    {
        if (controller)
            controller->dispose();
        // Disposing a controller also disposes the feed it was given. The feed is shared between
        // runs, so the mark is cleared for the next one.
        feed->disposed = false;
        controller = std::make_unique<AppUpdateController>(version, build, feed, store, clock);
        QObject::connect(controller.get(), &AppUpdateController::changed, [this] { ++notifications; });
        return *controller;
    }
    // A fresh run of the program on the same preferences file.
    AppUpdateController& restart()
    {
        // Needs an earlier start(), because version and build come from the controller that is
        // about to be replaced.
        return start(controller->version(), controller->buildNumber());
    }

    // seed() and stored() go to the file directly, not through the controller. An expectation on
    // stored() therefore proves that a value was saved, not merely held in memory.
    void seed(const AppUpdatePreferences& preferences) { store->file.writeNow(preferences); }
    AppUpdatePreferences stored() const { return store->file.readNow(); }
    AppUpdateRelease release140() const { return *updateFeed(QStringLiteral("1.4.0"), 27).forPlatform("linux"); }
    // A successful check of 1.4.0 at that time.
    AppUpdatePreferences checkedAt(qint64 time) const
    {
        return AppUpdatePreferences().withAttempt(time).withChecked(time, release140());
    }
    // Returns a plain word when nothing is offered, so a failed expectation prints a readable text
    // and no empty optional is dereferenced.
    QString candidate() const
    {
        return controller->candidate() ? controller->candidate()->identity() : QStringLiteral("none");
    }

    // Members are destroyed in reverse order: the controller goes first, then the store and feed
    // it shares, then the clock, and the directory holding the file goes last.
    TempDir dir;
    FakeIdSource ids;
    FakeClock clock{kStart};
    std::shared_ptr<FakeUpdateFeed> feed;
    std::shared_ptr<FlakyPreferencesStore> store;
    std::unique_ptr<AppUpdateController> controller;
    int notifications = 0;
};

TEST_F(AppUpdateControllerTest, StartupCheckWaitsAMinuteAndPeriodicChecksSixHours)
{
    const qint64 startupGap = timings::kUpdateStartupGap.count();
    const qint64 successGap = timings::kUpdateSuccessGap.count();
    // The last attempt is half a start-up gap old, so initialize() must not fetch yet.
    seed(checkedAt(kStart - startupGap / 2));
    AppUpdateController& first = start();
    await(first.initialize());
    EXPECT_EQ(feed->fetches, 0);
    // The release found last time is offered from the file.
    EXPECT_EQ(first.status(), AppUpdateStatus::updateAvailable);
    EXPECT_EQ(candidate(), kIdentity);
    // The start-up check runs once per run.
    await(first.initialize());
    EXPECT_EQ(feed->fetches, 0);

    // The stored attempt is now one and a half gaps old, which makes the start-up check of the new
    // run due.
    clock.advance(startupGap);
    AppUpdateController& second = restart();
    await(second.initialize());
    EXPECT_EQ(feed->fetches, 1);
    EXPECT_EQ(stored().lastAttemptAt(), kStart + startupGap);
    EXPECT_TRUE(stored().lastAttemptSucceeded());

    // Two minutes are enough for a start-up check but not for a periodic one, so this call shows
    // that the longer gap applies after a success.
    clock.advance(2 * kMinute);
    await(second.checkAutomatically());
    EXPECT_EQ(feed->fetches, 1);
    // Brings the time since the last fetch to successGap minus one second: still too early. The
    // further second below reaches the gap exactly, and that already counts as due.
    clock.advance(successGap - 2 * kMinute - kSecond);
    await(second.checkAutomatically());
    EXPECT_EQ(feed->fetches, 1);
    clock.advance(kSecond);
    await(second.checkAutomatically());
    EXPECT_EQ(feed->fetches, 2);
}

TEST_F(AppUpdateControllerTest, AfterAFailedAttemptAutomaticChecksResumeAfterFiveMinutes)
{
    // The file holds no earlier attempt, so the start-up check runs at once and meets this
    // failure.
    feed->failure = AppUpdateService::kNetworkText;
    AppUpdateController& c = start();
    await(c.initialize());
    EXPECT_EQ(feed->fetches, 1);
    // Automatic failures show nothing.
    EXPECT_EQ(c.status(), AppUpdateStatus::idle);
    EXPECT_EQ(c.errorText(), std::nullopt);
    EXPECT_FALSE(stored().lastAttemptSucceeded());

    // One second short of the failure gap. As with the success gap, reaching it exactly is enough.
    clock.advance(timings::kUpdateFailureGap.count() - kSecond);
    await(c.checkAutomatically());
    EXPECT_EQ(feed->fetches, 1);
    clock.advance(kSecond);
    feed->failure.reset();
    await(c.checkAutomatically());
    EXPECT_EQ(feed->fetches, 2);
    EXPECT_EQ(c.status(), AppUpdateStatus::updateAvailable);
}

TEST_F(AppUpdateControllerTest, AClockSetBackRecordsTheAttemptAndCutsTheSnooze)
{
    // Seen from the clock set below, the last check lies 24 hours ahead and the snooze ends 48
    // hours ahead. Waiting for the stored times to pass would block checks for more than a day.
    seed(checkedAt(kStart).withSnoozed(kIdentity, kStart + 24 * kHour));
    clock.set(kStart - 24 * kHour);
    AppUpdateController& c = start();
    await(c.initialize(false));
    await(c.checkAutomatically());
    EXPECT_EQ(feed->fetches, 0);
    // The future attempt is replaced by one at the present time and marked as not succeeded, so
    // the short failure gap decides when the next fetch may run.
    EXPECT_EQ(stored().lastAttemptAt(), kStart - 24 * kHour);
    EXPECT_FALSE(stored().lastAttemptSucceeded());
    // The snooze is cut from 48 hours to 24 hours after the new present, which is kStart. The
    // snoozed release itself stays the same.
    EXPECT_EQ(stored().snoozedUntil(), kStart);
    EXPECT_EQ(stored().snoozedIdentity(), kIdentity);

    await(c.checkAutomatically());
    EXPECT_EQ(feed->fetches, 0);
    clock.advance(timings::kUpdateFailureGap.count());
    await(c.checkAutomatically());
    EXPECT_EQ(feed->fetches, 1);
}

TEST_F(AppUpdateControllerTest, OnlyANewerVersionOrBuildIsOffered)
{
    struct Case {
        const char* version;
        qint64 build;
        AppUpdateStatus status;
    };
    // Installed is 1.4.0 build 27. The version decides first and the build only breaks a tie:
    // 1.3.9 build 99 is older, while 2.0.0 build 1 is newer.
    const Case cases[] = {
        {"1.4.0", 27, AppUpdateStatus::upToDate},
        {"1.4.0", 28, AppUpdateStatus::updateAvailable},
        {"1.3.9", 99, AppUpdateStatus::upToDate},
        {"2.0.0", 1, AppUpdateStatus::updateAvailable},
    };
    for (const Case& c : cases) {
        feed->feed = updateFeed(QString::fromUtf8(c.version), c.build);
        AppUpdateController& controller = start(QStringLiteral("1.4.0"), QStringLiteral("27"));
        // The clock stands still and the file carries over between cases, so an automatic check
        // would be held back by the gap after the first one. A manual check is not.
        await(controller.checkManually());
        EXPECT_EQ(controller.status(), c.status) << c.version << "/" << c.build;
        EXPECT_EQ(controller.candidate().has_value(), c.status == AppUpdateStatus::updateAvailable);
        EXPECT_EQ(controller.errorText(), std::nullopt);
    }
}

TEST_F(AppUpdateControllerTest, IgnoredReleasesReturnOnlyForAManualCheckAndTheChoiceSurvivesARestart)
{
    AppUpdateController& c = start();
    await(c.initialize());
    ASSERT_EQ(candidate(), kIdentity);

    // The counter already includes the start-up check, so only growth after this point belongs to
    // ignoreVersion().
    const int before = notifications;
    await(c.ignoreVersion());
    EXPECT_EQ(candidate(), QStringLiteral("none"));
    EXPECT_EQ(c.status(), AppUpdateStatus::idle);
    EXPECT_GT(notifications, before);
    EXPECT_EQ(stored().ignoredIdentity(), kIdentity);

    clock.advance(timings::kUpdateSuccessGap.count());
    await(c.checkAutomatically());
    // The check did run and found the same release, yet it stays hidden.
    EXPECT_EQ(feed->fetches, 2);
    EXPECT_EQ(candidate(), QStringLiteral("none"));

    // Shows the release without erasing the stored choice, which is why the next automatic check
    // can hide it again.
    await(c.checkManually());
    EXPECT_EQ(candidate(), kIdentity);
    EXPECT_EQ(c.status(), AppUpdateStatus::updateAvailable);

    // The next successful automatic check hides it again.
    clock.advance(timings::kUpdateSuccessGap.count());
    await(c.checkAutomatically());
    EXPECT_EQ(feed->fetches, 4);
    EXPECT_EQ(candidate(), QStringLiteral("none"));

    // A new run remembers the choice, from the file alone.
    AppUpdateController& again = restart();
    await(again.initialize(false));
    EXPECT_EQ(again.preferences().ignoredIdentity(), kIdentity);
    EXPECT_EQ(candidate(), QStringLiteral("none"));
}

TEST_F(AppUpdateControllerTest, RemindLaterHidesTheReleaseForADay)
{
    AppUpdateController& c = start();
    await(c.initialize());
    await(c.remindLater());
    EXPECT_EQ(candidate(), QStringLiteral("none"));
    EXPECT_EQ(stored().snoozedIdentity(), kIdentity);
    EXPECT_EQ(stored().snoozedUntil(), kStart + 24 * kHour);

    // Past the success gap but within the 24-hour snooze, so the fetch takes place and its result
    // stays hidden.
    clock.advance(23 * kHour);
    await(c.checkAutomatically());
    EXPECT_EQ(feed->fetches, 2);
    EXPECT_EQ(candidate(), QStringLiteral("none"));

    // The snooze ran out: the notice comes back before any fetch.
    clock.advance(2 * kHour);
    // Holding the feed ensures that no fetch result can be what brings the release back. The
    // candidate is read before the check is awaited, so the expired snooze must be handled in the
    // first, synchronous part of the call.
    feed->hold = true;
    auto check = c.checkAutomatically();
    EXPECT_EQ(candidate(), kIdentity);
    feed->release();
    await(std::move(check));
}

TEST_F(AppUpdateControllerTest, AManualCheckJoinsARunningAutomaticPassAndShowsItsError)
{
    feed->hold = true;
    feed->failure = AppUpdateService::kStatusText;
    AppUpdateController& c = start();
    auto startup = c.initialize();
    // The automatic pass must already be inside its fetch, otherwise the manual call below would
    // not be joining anything.
    ASSERT_TRUE(feed->waiting());
    EXPECT_TRUE(c.checking());
    EXPECT_EQ(c.status(), AppUpdateStatus::checking);

    auto manual = c.checkManually();
    // Has to come before the awaits, since both checks depend on the held fetch.
    feed->release();
    await(std::move(startup));
    await(std::move(manual));
    // One fetch serves both callers. The automatic pass alone would have ended idle without a
    // text; the manual caller turns the same failure into a visible one.
    EXPECT_EQ(feed->fetches, 1);
    EXPECT_EQ(c.status(), AppUpdateStatus::failed);
    EXPECT_EQ(c.errorText(), AppUpdateService::kStatusText);
    EXPECT_FALSE(c.checking());
}

TEST_F(AppUpdateControllerTest, AManualCheckAfterAnAutomaticPassEndedAtItsGateRunsItsOwn)
{
    // Checked a minute ago, so the automatic pass ends without fetching. Both checks are started
    // before either is awaited; if the manual one merely shared the other's outcome, the count
    // would stay at 0.
    seed(checkedAt(kStart - kMinute));
    AppUpdateController& c = start();
    await(c.initialize(false));
    auto automatic = c.checkAutomatically();
    auto manual = c.checkManually();
    await(std::move(automatic));
    await(std::move(manual));
    EXPECT_EQ(feed->fetches, 1);
    EXPECT_EQ(c.status(), AppUpdateStatus::updateAvailable);
}

TEST_F(AppUpdateControllerTest, RemindLaterAndIgnoreAreRefusedWhileACheckRuns)
{
    AppUpdateController& c = start();
    await(c.initialize());
    ASSERT_EQ(candidate(), kIdentity);
    feed->hold = true;
    auto manual = c.checkManually();
    ASSERT_TRUE(c.checking());
    // Both calls finish while the fetch is still held: they return without effect instead of
    // waiting for the check to end.
    await(c.remindLater());
    await(c.ignoreVersion());
    feed->release();
    await(std::move(manual));
    EXPECT_EQ(candidate(), kIdentity);
    EXPECT_EQ(stored().snoozedIdentity(), std::nullopt);
    EXPECT_EQ(stored().ignoredIdentity(), std::nullopt);
}

TEST_F(AppUpdateControllerTest, AnUnreadableInstalledVersionNeverChecks)
{
    // A version with two parts, a build that is no number and a build below 1. std::pair turns the
    // literals into const char*, which gives list entries of different lengths one type.
    for (const auto& [version, build] : {std::pair{"1.2", "5"}, std::pair{"1.2.3", "abc"}, std::pair{"1.2.3", "0"}}) {
        AppUpdateController& c = start(QString::fromUtf8(version), QString::fromUtf8(build));
        EXPECT_FALSE(c.supported());
        await(c.initialize());
        await(c.checkManually());
        EXPECT_EQ(c.status(), AppUpdateStatus::unsupported) << version << " " << build;
    }
    EXPECT_EQ(feed->fetches, 0);
    // Support is decided from the version and build alone, before the preferences file is touched.
    EXPECT_EQ(store->reads, 0);
}

TEST_F(AppUpdateControllerTest, AFeedWithoutThisPlatformIsAFailedAttempt)
{
    // The last argument leaves this platform out of an otherwise valid feed. The fetch succeeds,
    // but the attempt counts as failed and no check time is stored.
    feed->feed = updateFeed(QStringLiteral("1.4.0"), 27, false);
    AppUpdateController& c = start();
    await(c.initialize(false));
    await(c.checkManually());
    EXPECT_EQ(c.status(), AppUpdateStatus::failed);
    EXPECT_EQ(c.errorText(), AppUpdateController::kNoReleaseText);
    EXPECT_FALSE(stored().lastAttemptSucceeded());
    EXPECT_EQ(stored().lastCheckedAt(), std::nullopt);

    // A later manual failure keeps the release already offered.
    feed->feed = updateFeed(QStringLiteral("1.4.0"), 27);
    await(c.checkManually());
    ASSERT_EQ(candidate(), kIdentity);
    feed->failure = AppUpdateService::kTimeoutText;
    await(c.checkManually());
    EXPECT_EQ(c.status(), AppUpdateStatus::failed);
    EXPECT_EQ(c.errorText(), AppUpdateService::kTimeoutText);
    EXPECT_EQ(candidate(), kIdentity);
}

TEST_F(AppUpdateControllerTest, DisposingDuringAFetchEndsItQuietly)
{
    feed->hold = true;
    AppUpdateController& c = start();
    auto manual = c.checkManually();
    ASSERT_TRUE(feed->waiting());
    // Taken after the check has announced its start, so any later change could only come from
    // disposing or from the ended fetch.
    const int before = notifications;
    c.dispose();
    EXPECT_TRUE(feed->disposed);
    await(std::move(manual));
    EXPECT_EQ(notifications, before);
    // The state is frozen where dispose() found it, as nothing is announced or updated afterwards.
    // The next manual call does not fetch either.
    EXPECT_EQ(c.status(), AppUpdateStatus::checking);
    await(c.checkManually());
    EXPECT_EQ(feed->fetches, 1);
}

TEST_F(AppUpdateControllerTest, ACorruptFileStopsAutomaticChecksUntilAManualCheckReplacesIt)
{
    QFile file(store->file.path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text breaks off inside the object, so it cannot be parsed.
    file.write("{\"schema_version\":2,");
    file.close();

    AppUpdateController& c = start();
    await(c.initialize());
    EXPECT_EQ(feed->fetches, 0);
    EXPECT_EQ(c.status(), AppUpdateStatus::idle);
    EXPECT_EQ(c.errorText(), std::nullopt);
    // Longer than the periodic gap of six hours, so it is the unreadable file and not the timing
    // that holds the check back.
    clock.advance(7 * kHour);
    await(c.checkAutomatically());
    EXPECT_EQ(feed->fetches, 0);

    await(c.checkManually());
    EXPECT_EQ(feed->fetches, 1);
    EXPECT_EQ(candidate(), kIdentity);
    EXPECT_TRUE(stored().lastAttemptSucceeded());

    // The manual check wrote a readable file, and automatic checks follow the usual gap again.
    clock.advance(timings::kUpdateSuccessGap.count());
    await(c.checkAutomatically());
    EXPECT_EQ(feed->fetches, 2);
}

TEST_F(AppUpdateControllerTest, FailedSaves)
{
    AppUpdateController& c = start();
    await(c.initialize());
    ASSERT_EQ(candidate(), kIdentity);

    // The attempt cannot be recorded: the automatic fetch is cancelled.
    store->failWrites = true;
    // Makes a fetch due, leaving the failed save as the only reason why the count stays at 1.
    clock.advance(timings::kUpdateSuccessGap.count());
    await(c.checkAutomatically());
    EXPECT_EQ(feed->fetches, 1);
    EXPECT_EQ(c.status(), AppUpdateStatus::updateAvailable);
    EXPECT_FALSE(c.checking());

    // A hidden release stays hidden for this run and the user is told it may come back.
    await(c.ignoreVersion());
    EXPECT_EQ(candidate(), QStringLiteral("none"));
    EXPECT_EQ(c.errorText(), AppUpdateController::kHideNotSavedText);

    // A manual check goes on without its attempt on disk.
    await(c.checkManually());
    EXPECT_EQ(feed->fetches, 2);
    // Ignoring had hidden this release; the manual check shows it again even though no save
    // succeeds.
    EXPECT_EQ(candidate(), kIdentity);
}

TEST_F(AppUpdateControllerTest, WithoutASiteChecksAreOffAndNothingIsRead)
{
    // Built directly because start() always passes a feed. The version is readable, so the
    // controller counts as supported and stays idle, unlike one with an unreadable version.
    AppUpdateController c(QStringLiteral("1.3.0"), QStringLiteral("20"), nullptr, store, clock);
    EXPECT_TRUE(c.supported());
    EXPECT_FALSE(c.checksEnabled());
    await(c.initialize());
    await(c.checkManually());
    EXPECT_EQ(c.status(), AppUpdateStatus::idle);
    EXPECT_EQ(c.errorText(), std::nullopt);
    EXPECT_EQ(store->reads, 0);
    EXPECT_EQ(store->writes, 0);
}

} // namespace
