/*
 * Drives the reminder agent inside the test process, against a fake notification server on a
 * private bus and with a clock and wake timer moved by hand. The usual path is: start a server and
 * the agent, grant consent, schedule through the client, set the clock, ring the wake timer, then
 * wait for the effect on the server or in the delivered list. The clock is set before the ring,
 * because the agent compares instants with it when woken. Further fixtures add a second server
 * that takes the name over, a log capture for refused queue files, and an agent that ends when
 * idle.
 */
#include "support/manual_timer_source.h"
#include "unit/reminders/agent_fixture.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

using namespace velorin;
using namespace velorin::test;

namespace {

using Result = agent::ReminderAgent::StartResult;
// One minute in milliseconds, the unit of fire times and of the clock. Tests write instants as
// offsets from kAgentStart, so 10 * kAgentMinute lies 600'000 ms after it.
constexpr qint64 kAgentMinute = 60'000;

// Runs the call and gives the D-Bus name of the ReminderAgentError it throws. A call that succeeds
// yields "<no error>", so a comparison with the expected name fails readably. The call must wait
// for its answer itself: an error that arrives after it has returned is not seen, and exceptions
// of other types pass through to the test.
QString agentErrorName(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ReminderAgentError& error) {
        return error.name();
    }
    return QStringLiteral("<no error>");
}

// Rings the wake timer once before the instant and once at it, so that the clock and not the ring
// decides whether a reminder is due. The rest pins down each field of the notification.
TEST_F(AgentTest, ANotificationIsShownAtItsInstantWithItsTextAsWritten)
{
    startServer();
    ASSERT_EQ(startAgent(), Result::started);
    grant();
    schedule(7, kAgentStart + kAgentMinute, QStringLiteral("交报告 · 截止提醒"),
             QStringLiteral("截止：<明天> & 之后\n第二行"));
    // The timer is armed with the absolute instant, not with a delay, so the value can be compared
    // with the fire time directly.
    EXPECT_EQ(wake.armed, kAgentStart + kAgentMinute);
    wake.ring();
    // An event that must not happen cannot be waited for, so the event loop runs for 20 ms to give
    // a wrong notification the chance to arrive.
    QTest::qWait(20);
    EXPECT_TRUE(server->shown().isEmpty()) << "shown before its instant";

    clock.set(kAgentStart + kAgentMinute);
    wake.ring();
    ASSERT_TRUE(waitFor([&] { return server->shown().size() == 1; }));
    const FakeNotificationServer::Shown& shown = server->shown().first();
    EXPECT_EQ(shown.appName, QStringLiteral("Velorin"));
    // In the desktop notification protocol 0 asks for a new notification; another value names the
    // one to replace.
    EXPECT_EQ(shown.replacesId, 0u);
    EXPECT_EQ(shown.summary, QStringLiteral("交报告 · 截止提醒"));
    // The server reads markup in bodies: outside text is escaped so that it shows as written.
    EXPECT_EQ(shown.body, QStringLiteral("截止：&lt;明天&gt; &amp; 之后\n第二行"));
    EXPECT_EQ(shown.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.velorin.Velorin"));
    EXPECT_EQ(shown.icon, QStringLiteral("org.velorin.Velorin"));
    // Urgency 1 is the protocol's normal level, and the timeout of -1 below leaves the time on
    // screen to the server.
    EXPECT_EQ(shown.hints.value(QStringLiteral("urgency")).toInt(), 1);
    EXPECT_EQ(shown.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    EXPECT_EQ(shown.timeout, -1);
    // The server records the notification before its answer has reached the agent, so the
    // delivered list is waited for and not read just once.
    ASSERT_TRUE(waitFor([&] { return deliveredIds() == QList<qint32>{7}; }));
    EXPECT_TRUE(pendingIds().isEmpty());
    EXPECT_FALSE(wake.armed);
}

// A server that does not list body-markup shows the body literally. Escaped text would reach the
// student as "a &lt; b", so the agent has to ask what the server reads before it sends.
TEST_F(AgentTest, APlainTextServerGetsTheBodyUnchangedAndSoundCanBeSwitchedOff)
{
    startServer({QStringLiteral("body")});
    ASSERT_EQ(startAgent(), Result::started);
    grant();
    // Banners first, then sound: here banners stay on and sound goes off. Off means two things in
    // the hints: suppress-sound is set and sound-name is left out.
    await(client->setPresentation(true, false));
    schedule(1, kAgentStart + kAgentMinute, QStringLiteral("t"), QStringLiteral("a < b"));
    clock.set(kAgentStart + kAgentMinute);
    wake.ring();
    ASSERT_TRUE(waitFor([&] { return server->shown().size() == 1; }));
    EXPECT_EQ(server->shown().first().body, QStringLiteral("a < b"));
    EXPECT_TRUE(server->shown().first().hints.value(QStringLiteral("suppress-sound")).toBool());
    EXPECT_FALSE(server->shown().first().hints.contains(QStringLiteral("sound-name")));
}

TEST_F(AgentTest, AClockChangeMakesTheAgentLookAgain)
{
    startServer();
    ASSERT_EQ(startAgent(), Result::started);
    grant();
    schedule(1, kAgentStart + 10 * kAgentMinute);
    schedule(2, kAgentStart + 60 * kAgentMinute);
    // Set back: nothing is due, the timer stays on the first instant.
    clock.set(kAgentStart - 60 * kAgentMinute);
    // The clock now stands 60 minutes before the start and the first reminder 10 minutes after it,
    // so it is 70 minutes away. The armed instant is absolute and therefore does not move with the
    // clock.
    wake.ring();
    QTest::qWait(20);
    EXPECT_TRUE(server->shown().isEmpty());
    EXPECT_EQ(wake.armed, kAgentStart + 10 * kAgentMinute);
    // Set forward past both (or woken from sleep): both fire at once, in order.
    clock.set(kAgentStart + 90 * kAgentMinute);
    // At 90 minutes both instants, 10 and 60, have passed. One ring has to work through all that
    // is due, not just the entry the timer was armed for.
    wake.ring();
    ASSERT_TRUE(waitFor([&] { return deliveredIds() == QList<qint32>({1, 2}); }));
    EXPECT_EQ(server->shown().size(), 2);
}

// Follows id 1 through its life: replaced while pending, shown, scheduled again while shown, and
// at last cancelled and closed on the server.
TEST_F(AgentTest, ScheduleReplacesByIdAndCancelRemovesPendingAndShownOnes)
{
    startServer();
    ASSERT_EQ(startAgent(), Result::started);
    grant();
    schedule(1, kAgentStart + 30 * kAgentMinute, QStringLiteral("旧"));
    schedule(2, kAgentStart + 20 * kAgentMinute);
    schedule(3, kAgentStart + 20 * kAgentMinute);
    schedule(1, kAgentStart + 10 * kAgentMinute, QStringLiteral("新"));
    const QList<ReminderAgentEntry> pending = await(client->pending());
    // Four calls leave three entries, because the second one for id 1 took the place of the first
    // and moved it from 30 to 10 minutes.
    ASSERT_EQ(pending.size(), 3);
    EXPECT_EQ(pending.first().id, 1);
    EXPECT_EQ(pending.first().title, QStringLiteral("新"));
    // Pending entries are ordered by instant and then by id: 1 at 10 minutes, then 2 and 3, which
    // share the 20th.
    EXPECT_EQ(pendingIds(), QList<qint32>({1, 2, 3}));

    await(client->cancel(2));
    // Cancelling an id that is not queued succeeds quietly; an error would be thrown here and fail
    // the test.
    await(client->cancel(99));
    EXPECT_EQ(pendingIds(), QList<qint32>({1, 3}));

    clock.set(kAgentStart + 10 * kAgentMinute);
    wake.ring();
    ASSERT_TRUE(waitFor([&] { return deliveredIds() == QList<qint32>{1}; }));
    // The number the server gave the notification, which is separate from the agent's own id 1. It
    // is what a replacement and a close request must carry.
    const uint shownAs = server->shown().first().id;
    // Scheduling a shown id again replaces the shown notification when it fires.
    schedule(1, kAgentStart + 15 * kAgentMinute, QStringLiteral("再一次"));
    clock.set(kAgentStart + 15 * kAgentMinute);
    wake.ring();
    // Id 3 is due at 20 minutes and the clock stands at 15, so it has to be left when id 1 has
    // fired again.
    ASSERT_TRUE(waitFor([&] { return server->shown().size() == 2 && pendingIds() == QList<qint32>{3}; }));
    EXPECT_EQ(server->shown().last().replacesId, shownAs);
    EXPECT_EQ(deliveredIds(), QList<qint32>({1}));

    await(client->cancel(1));
    // Read without waiting, since the entry is gone by the time the cancel call is answered. The
    // close request travels to the server as a message of its own, so that one is waited for.
    EXPECT_TRUE(deliveredIds().isEmpty());
    ASSERT_TRUE(waitFor([&] { return server->closedByRequest().contains(shownAs); }));
}

// What the agent asked a server to show.
QList<FakeNotificationServer::Shown> shownFor(const FakeNotificationServer& server, const QDBusConnection& agentBus)
{
    QList<FakeNotificationServer::Shown> list;
    for (const FakeNotificationServer::Shown& shown : server.shown()) {
        // The fake server lists the notifications of all senders together. The unique bus name of
        // the agent's connection tells its own from those sent by notifyAsOtherProgram().
        if (shown.sender == agentBus.baseService())
            list.append(shown);
    }
    return list;
}

// A notification number means something only to the server run that gave it. The test restarts the
// server twice, once under a running agent and once while the agent is away, and gives the old
// numbers to another program each time. A remembered number that was used again would then replace
// or close something foreign.
TEST_F(AgentTest, ARestartedServerGivesTheOldNumbersToOthersAndTheAgentNeverTouchesTheirs)
{
    startServer();
    ASSERT_EQ(startAgent(), Result::started);
    grant();
    for (qint32 id : {1, 2, 3})
        schedule(id, kAgentStart + kAgentMinute, QStringLiteral("提醒 %1").arg(id));
    clock.set(kAgentStart + kAgentMinute);
    wake.ring();
    ASSERT_TRUE(waitFor([&] { return deliveredIds() == QList<qint32>({1, 2, 3}); }));
    // The server's numbers are 1 to 3, the very ones handed to the other program after the restart
    // below, so a stale number is certain to hit one of them.
    ASSERT_EQ(server->held().keys(), QList<uint>({1, 2, 3}));

    // The server restarts while the agent runs; another program's notifications get 1 to 3.
    restartServer();
    QMap<uint, QString> others;
    for (int n = 1; n <= 3; ++n) {
        const QString summary = QStringLiteral("其他程序的通知 %1").arg(n);
        others.insert(notifyAsOtherProgram(summary), summary);
    }
    ASSERT_EQ(others.keys(), QList<uint>({1, 2, 3}));
    // Checks the summary as well as the number: a close removes the number, while a replacement
    // keeps it and changes only the text.
    const auto othersIntact = [&] {
        for (auto it = others.cbegin(); it != others.cend(); ++it) {
            if (!server->held().contains(it.key()) || server->held().value(it.key()).summary != it.value())
                return false;
        }
        return true;
    };

    // A reminder shown by the old server is cancelled: nothing of the new one is closed.
    await(client->cancel(1));
    EXPECT_EQ(deliveredIds(), QList<qint32>({2, 3}));
    // One is scheduled again under its id: it is shown beside the other program's, not in place.
    schedule(2, kAgentStart + 2 * kAgentMinute, QStringLiteral("提醒 2 · 再次"));
    clock.set(kAgentStart + 2 * kAgentMinute);
    wake.ring();
    ASSERT_TRUE(waitFor([&] { return shownFor(*server, agentBus).size() == 1 && pendingIds().isEmpty(); }));
    EXPECT_EQ(shownFor(*server, agentBus).first().replacesId, 0u);
    const uint again = shownFor(*server, agentBus).first().id;
    EXPECT_FALSE(others.contains(again));

    // The agent quits, the server restarts while it is away and numbers from 1 again; the agent
    // starts with the queue it saved.
    agent.reset();
    restartServer();
    others.clear();
    // Fills the new server up to the number that reminder 2 had on the last one. If that was 4,
    // four foreign notifications are made and number 4 is now foreign too.
    for (uint n = 1; n <= again; ++n) {
        const QString summary = QStringLiteral("又一个程序的通知 %1").arg(n);
        others.insert(notifyAsOtherProgram(summary), summary);
    }
    ASSERT_TRUE(others.contains(again));
    ASSERT_EQ(startAgent(), Result::started);
    // Delivered entries stand in the order of their last showing: 2 was shown again after 3 and so
    // moved behind it. The order also survives the saved queue.
    EXPECT_EQ(deliveredIds(), QList<qint32>({3, 2}));
    await(client->cancel(2));
    schedule(3, kAgentStart + 3 * kAgentMinute, QStringLiteral("提醒 3 · 再次"));
    clock.set(kAgentStart + 3 * kAgentMinute);
    wake.ring();
    ASSERT_TRUE(waitFor([&] { return shownFor(*server, agentBus).size() == 1 && pendingIds().isEmpty(); }));
    EXPECT_EQ(shownFor(*server, agentBus).first().replacesId, 0u);
    EXPECT_EQ(deliveredIds(), QList<qint32>({3}));

    // Whatever the agent has sent on the way is answered before this call is.
    await(client->state());
    EXPECT_TRUE(server->closedByRequest().isEmpty());
    EXPECT_TRUE(othersIntact());
    // Its own notification of this server stays its own to close.
    await(client->cancel(3));
    const uint own = shownFor(*server, agentBus).first().id;
    ASSERT_TRUE(waitFor([&] { return server->closedByRequest() == QList<uint>{own}; }));
    EXPECT_TRUE(othersIntact());
}

TEST_F(AgentTest, NumbersInAQueueFileOfAnEarlierAgentAreReadAndNeverUsed)
{
    // Earlier agents stored the server's number of each delivered entry, whatever server runs now.
    const qint64 numbers[] = {1, 2, 4294967295LL, 0, -1, 1099511627776LL};
    // The list holds numbers that belong to live notifications (1 and 2), the largest 32-bit
    // value, zero, a negative one and one too large for 32 bits. In each case the file has to load
    // and the number must have no effect.
    for (const qint64 number : numbers) {
        SCOPED_TRACE(number);
        // The agent goes before its folder is deleted, so that it neither holds nor writes a queue
        // file while the next one is being prepared.
        agent.reset();
        server.reset();
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(queueFile).absolutePath()));
        QFile file(queueFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The first placeholder occurs twice and fills both fire_at and delivered_at; the second
        // one is the server number under test.
        file.write(QStringLiteral(R"({"version":1,"consent":"granted","banners":true,"sound":true,"pending":[],)"
                                  R"("delivered":[{"id":5,"fire_at":%1,"title":"t","body":"b","payload":"",)"
                                  R"("delivered_at":%1,"server_id":%2}]})")
                       .arg(kAgentStart)
                       .arg(number)
                       .toUtf8());
        file.close();
        startServer();
        // These two take the first numbers of the fresh server, so the stored values 1 and 2 point
        // at real notifications of another program.
        const uint other = notifyAsOtherProgram(QStringLiteral("其他程序的通知"));
        const uint otherToo = notifyAsOtherProgram(QStringLiteral("其他程序的第二条通知"));

        ASSERT_EQ(startAgent(), Result::started);
        EXPECT_EQ(deliveredIds(), QList<qint32>{5});
        // Nothing was set aside, so the odd number did not make the agent refuse the whole file.
        EXPECT_TRUE(QDir(QFileInfo(queueFile).absolutePath())
                        .entryList({QStringLiteral("*.corrupt-*")}, QDir::Files)
                        .isEmpty());
        schedule(5, kAgentStart + kAgentMinute);
        clock.set(kAgentStart + kAgentMinute);
        wake.ring();
        ASSERT_TRUE(waitFor([&] { return shownFor(*server, agentBus).size() == 1 && pendingIds().isEmpty(); }));
        EXPECT_EQ(shownFor(*server, agentBus).first().replacesId, 0u);
        await(client->cancel(5));
        const uint own = shownFor(*server, agentBus).first().id;
        // The whole list is compared, not searched: one extra close request for a foreign number
        // would fail here.
        ASSERT_TRUE(waitFor([&] { return server->closedByRequest() == QList<uint>{own}; }));
        EXPECT_TRUE(server->held().contains(other));
        EXPECT_TRUE(server->held().contains(otherToo));
        // Back to the start for the next round; otherwise the instant one minute after it would
        // already be due when it is scheduled.
        clock.set(kAgentStart);
    }
}

TEST_F(AgentTest, ADismissedNotificationLeavesTheDeliveredListAndCancelAllEmptiesBoth)
{
    startServer();
    ASSERT_EQ(startAgent(), Result::started);
    grant();
    schedule(1, kAgentStart + kAgentMinute);
    schedule(2, kAgentStart + kAgentMinute);
    schedule(3, kAgentStart + 60 * kAgentMinute);
    clock.set(kAgentStart + kAgentMinute);
    wake.ring();
    ASSERT_TRUE(waitFor([&] { return deliveredIds() == QList<qint32>({1, 2}); }));
    // Both reminders share an instant and fire in the order of their ids, so the first one shown
    // belongs to id 1. Its dismissal has to reach the agent as news from the server, hence the
    // wait.
    server->dismiss(server->shown().first().id);
    ASSERT_TRUE(waitFor([&] { return deliveredIds() == QList<qint32>({2}); }));

    await(client->cancelAll());
    EXPECT_TRUE(pendingIds().isEmpty());
    EXPECT_TRUE(deliveredIds().isEmpty());
    ASSERT_TRUE(waitFor([&] { return server->closedByRequest().contains(server->shown().last().id); }));
    EXPECT_FALSE(wake.armed);
}

// Capacity is 3. Ids 5, 4 and 9 fill the queue, then 8 at 10 minutes pushes out 5, the latest at
// 50. Ids 8 and 9 share an instant and are ordered by id. Id 1 at 90 minutes is later than all
// three, so it is itself dropped, and the call still succeeds.
TEST_F(AgentTest, AFullQueueKeepsTheSoonestInAStableOrder)
{
    startServer();
    ASSERT_EQ(startAgent(3), Result::started);
    EXPECT_EQ(await(client->state()).capacity, 3);
    schedule(5, kAgentStart + 50 * kAgentMinute);
    schedule(4, kAgentStart + 40 * kAgentMinute);
    schedule(9, kAgentStart + 10 * kAgentMinute);
    schedule(8, kAgentStart + 10 * kAgentMinute);
    EXPECT_EQ(pendingIds(), QList<qint32>({8, 9, 4}));
    schedule(1, kAgentStart + 90 * kAgentMinute);
    EXPECT_EQ(pendingIds(), QList<qint32>({8, 9, 4}));
}

// Two settings with different results. Without consent a due entry leaves the queue and is not
// counted as delivered; with banners off it is counted as delivered although the server is asked
// to show nothing.
TEST_F(AgentTest, WithoutConsentNothingIsShownAndWithoutBannersNothingPopsUp)
{
    startServer();
    ASSERT_EQ(startAgent(), Result::started);
    schedule(1, kAgentStart + kAgentMinute);
    clock.set(kAgentStart + kAgentMinute);
    wake.ring();
    ASSERT_TRUE(waitFor([&] { return pendingIds().isEmpty(); }));
    EXPECT_TRUE(deliveredIds().isEmpty());

    grant();
    await(client->setPresentation(false, true));
    schedule(2, kAgentStart + 2 * kAgentMinute);
    clock.set(kAgentStart + 2 * kAgentMinute);
    wake.ring();
    ASSERT_TRUE(waitFor([&] { return deliveredIds() == QList<qint32>{2}; }));
    EXPECT_TRUE(server->shown().isEmpty());
    const ReminderAgentState state = await(client->state());
    EXPECT_EQ(state.consent, QStringLiteral("granted"));
    EXPECT_FALSE(state.banners);
    EXPECT_TRUE(state.sound);
}

TEST_F(AgentTest, WithoutANotificationServerEntriesWaitUntilOneAppears)
{
    ASSERT_EQ(startAgent(), Result::started);
    EXPECT_FALSE(await(client->state()).serverAvailable);
    grant();
    schedule(1, kAgentStart + kAgentMinute);
    clock.set(kAgentStart + kAgentMinute);
    wake.ring();
    QTest::qWait(50);
    // The reminder is due and consent is given, yet it stays pending: a missing server delays an
    // entry and does not use it up.
    EXPECT_EQ(pendingIds(), QList<qint32>{1});

    startServer();
    // The clock is not moved and the timer is not rung after the server starts, so its appearance
    // on the bus alone has to make the agent try again.
    ASSERT_TRUE(waitFor([&] { return deliveredIds() == QList<qint32>{1}; }));
    EXPECT_EQ(server->shown().size(), 1);
    EXPECT_TRUE(await(client->state()).serverAvailable);
    EXPECT_TRUE(pendingIds().isEmpty());
}

TEST_F(AgentTest, OverdueEntriesFoundAtStartFireAtOnceAndTheRestSurviveTheRestart)
{
    startServer();
    ASSERT_EQ(startAgent(), Result::started);
    grant();
    schedule(1, kAgentStart + kAgentMinute, QStringLiteral("过期"));
    schedule(2, kAgentStart + 60 * kAgentMinute, QStringLiteral("稍后"));
    const QByteArray stored = fileBytes(queueFile);

    clock.set(kAgentStart + 5 * kAgentMinute);
    // Five minutes in, entry 1 (due at 1) is overdue and entry 2 (due at 60) is not. The timer is
    // not rung after the restart, so starting has to deal with overdue entries by itself.
    ASSERT_EQ(restartAgent(), Result::started);
    ASSERT_TRUE(waitFor([&] { return deliveredIds() == QList<qint32>{1}; }));
    ASSERT_EQ(server->shown().size(), 1);
    EXPECT_EQ(server->shown().first().summary, QStringLiteral("过期"));
    EXPECT_EQ(pendingIds(), QList<qint32>{2});
    EXPECT_EQ(wake.armed, kAgentStart + 60 * kAgentMinute);
    // The file has to change once entry 1 has moved from pending to delivered; if it stayed as it
    // was, the next start would fire the reminder again.
    EXPECT_NE(fileBytes(queueFile), stored);
}

TEST_F(AgentTest, TheQueueIsTheStudentsAloneAndOneAnEarlierAgentLeftOpenIsNarrowedAtStart)
{
    // For a file of the current user Qt reports the User flags beside the Owner flags, so both are
    // needed for an exact match. In octal these are 0600 for the file and, with the execute flags,
    // 0700 for the folder.
    const auto file = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    const auto folder = file | QFile::ExeOwner | QFile::ExeUser;
    startServer();
    ASSERT_EQ(startAgent(), Result::started);
    grant();
    schedule(1, kAgentStart + 60 * kAgentMinute);
    EXPECT_EQ(QFile::permissions(queueFile), file);
    EXPECT_EQ(QFile::permissions(QFileInfo(queueFile).path()), folder);

    // Opens the file to 0644. Nothing is scheduled after the restart, so the rights have to be
    // narrowed by the start and not by a later write.
    QFile::setPermissions(queueFile, file | QFile::ReadGroup | QFile::ReadOther);
    ASSERT_EQ(restartAgent(), Result::started);
    EXPECT_EQ(QFile::permissions(queueFile), file);
    EXPECT_EQ(pendingIds(), QList<qint32>{1});
}

TEST_F(AgentTest, BadCallsAreRefusedAndChangeNothing)
{
    ASSERT_EQ(startAgent(), Result::started);
    EXPECT_EQ(agentErrorName([&] { schedule(0, kAgentStart + kAgentMinute); }),
              QStringLiteral("org.velorin.ReminderAgent1.Error.InvalidArguments"));
    // The same instant is refused as out of range when it stands in a queue file, so calls and
    // files share this bound.
    EXPECT_EQ(agentErrorName([&] { schedule(1, 253402300800000LL); }),
              QStringLiteral("org.velorin.ReminderAgent1.Error.InvalidArguments"));
    EXPECT_EQ(agentErrorName([&] { schedule(1, -1); }),
              QStringLiteral("org.velorin.ReminderAgent1.Error.InvalidArguments"));
    EXPECT_EQ(agentErrorName([&] { schedule(1, kAgentStart, QString(70000, QLatin1Char('x'))); }),
              QStringLiteral("org.velorin.ReminderAgent1.Error.InvalidArguments"));
    EXPECT_TRUE(pendingIds().isEmpty());
    // A refused call must not get as far as a write, so no queue file has come into being.
    EXPECT_FALSE(QFileInfo::exists(queueFile));
}

TEST_F(AgentTest, AQueueThatCannotBeStoredRefusesTheChangeAndKeepsTheOldQueue)
{
    QFile blocker(dir.file(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The parent of the queue path is now a regular file, so no folder can be made there and the
    // queue cannot be written. The agent still starts; the failure belongs to the first change
    // that has to be stored.
    queueFile = dir.file(QStringLiteral("blocker/queue.json"));
    ASSERT_EQ(startAgent(), Result::started);
    EXPECT_EQ(agentErrorName([&] { schedule(1, kAgentStart + kAgentMinute); }),
              QStringLiteral("org.velorin.ReminderAgent1.Error.StorageFailed"));
    // The entry must not remain in memory either: the agent would then promise a reminder that a
    // restart loses.
    EXPECT_TRUE(pendingIds().isEmpty());
}

// The server hands the name to a successor while the old one stays connected and still answers
// what it was asked, late.
class ServerHandoverTest : public AgentTest {
protected:
    using Claim = FakeNotificationServer::Claim;

    void SetUp() override
    {
        AgentTest::SetUp();
        successorBus = bus.connect();
    }
    void TearDown() override
    {
        successor.reset();
        AgentTest::TearDown();
    }

    // Hides the base fixture's startServer(), so tests of this class state the capabilities and
    // the kind of claim on the name each time.
    void startServer(QStringList capabilities, Claim claim)
    {
        server = std::make_unique<FakeNotificationServer>(serverBus, std::move(capabilities), claim);
        ASSERT_TRUE(server->registered());
    }
    void startSuccessor(QStringList capabilities, Claim claim)
    {
        successor = std::make_unique<FakeNotificationServer>(successorBus, std::move(capabilities), claim);
        ASSERT_TRUE(successor->registered());
    }
    // A QDBusConnection has no default constructor; the empty name gives an unconnected one until
    // SetUp() assigns the real one.
    QDBusConnection successorBus{QString()};
    std::unique_ptr<FakeNotificationServer> successor;
};

TEST_F(ServerHandoverTest, CapabilitiesTheOldServerAnswersLateAreNotUsed)
{
    const QString body = QStringLiteral("截止：<明天> & 之后");
    const QString escaped = QStringLiteral("截止：&lt;明天&gt; &amp; 之后");
    // Capabilities of the old server, those of the new one, and the body the new one must receive.
    // The two cases mirror each other, so neither always escaping nor never escaping passes both.
    const struct {
        const char* name;
        QStringList before;
        QStringList after;
        QString shown;
    } cases[] = {
        // The old list would have the plain text arrive escaped...
        {"to a server that reads no markup", {QStringLiteral("body"), QStringLiteral("body-markup")},
         {QStringLiteral("body")}, body},
        // ...or the markup unescaped.
        {"to a server that reads markup", {QStringLiteral("body")},
         {QStringLiteral("body"), QStringLiteral("body-markup")}, escaped},
    };
    // Grows by a minute per case because the clock is not set back between them; each reminder
    // therefore lies ahead when it is scheduled.
    qint64 at = kAgentStart;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        agent.reset();
        successor.reset();
        server.reset();
        startServer(c.before, Claim::replaceable);
        // The old server notes the question and keeps its answer back until answerHeld(), which
        // puts the handover between question and answer.
        server->holdCapabilities = true;
        ASSERT_EQ(startAgent(), Result::started);
        grant();
        at += kAgentMinute;
        schedule(1, at, QStringLiteral("交报告 · 截止提醒"), body);
        clock.set(at);
        wake.ring();
        // The agent asks the server that owns the name what it reads; the answer is slow.
        ASSERT_TRUE(waitFor([&] { return server->heldAnswers() == 1; }));
        startSuccessor(c.after, Claim::replacing);
        ASSERT_TRUE(successor->ownsName());
        server->answerHeld();

        ASSERT_TRUE(waitFor([&] { return successor->shown().size() == 1; }));
        EXPECT_EQ(successor->shown().first().body, c.shown);
        // Exactly one question to the new server: the agent did ask it, and did not go by the list
        // the old one sent.
        EXPECT_EQ(successor->capabilityQuestions(), 1);
        EXPECT_TRUE(server->shown().isEmpty());
        EXPECT_TRUE(waitFor([&] { return deliveredIds() == QList<qint32>{1}; }));
    }
}

TEST_F(ServerHandoverTest, ANotifyAnswerTheOldServerSendsLateIsNotTakenAsTheNewServersNumber)
{
    startServer({QStringLiteral("body")}, Claim::replaceable);
    ASSERT_EQ(startAgent(), Result::started);
    grant();
    schedule(1, kAgentStart + kAgentMinute, QStringLiteral("提醒一"));
    clock.set(kAgentStart + kAgentMinute);
    wake.ring();
    ASSERT_TRUE(waitFor([&] { return deliveredIds() == QList<qint32>{1}; }));

    // The next one is shown, and the old server answers only after it handed the name over.
    server->holdNotify = true;
    schedule(2, kAgentStart + 2 * kAgentMinute, QStringLiteral("提醒二"));
    clock.set(kAgentStart + 2 * kAgentMinute);
    wake.ring();
    ASSERT_TRUE(waitFor([&] { return server->heldAnswers() == 1; }));
    // The old server has recorded the notification although its answer is held back, so the test
    // knows the number before the agent does.
    const uint oldNumber = server->shown().last().id;
    startSuccessor({QStringLiteral("body")}, Claim::replacing);
    ASSERT_TRUE(successor->ownsName());
    // On the new server another program's notifications carry the numbers the old one gave.
    QMap<uint, QString> others;
    // Creates foreign notifications until their numbers reach oldNumber. The map is sorted, so
    // lastKey() is the highest number so far.
    while (others.isEmpty() || others.lastKey() < oldNumber) {
        const QString summary = QStringLiteral("其他程序的通知 %1").arg(others.size() + 1);
        others.insert(notifyAsOtherProgram(summary), summary);
    }
    ASSERT_TRUE(others.contains(oldNumber));
    server->answerHeld();
    // The late answer still counts as proof that reminder 2 was shown, so it becomes delivered.
    // Only its number is worthless, as it belongs to a server that no longer owns the name.
    ASSERT_TRUE(waitFor([&] { return deliveredIds() == QList<qint32>({1, 2}); }));

    // Shown again under its id, it is a new notification beside the other program's; cancelled,
    // nothing of the new server is closed.
    schedule(2, kAgentStart + 3 * kAgentMinute, QStringLiteral("提醒二 · 再次"));
    clock.set(kAgentStart + 3 * kAgentMinute);
    wake.ring();
    ASSERT_TRUE(waitFor([&] { return shownFor(*successor, agentBus).size() == 1 && pendingIds().isEmpty(); }));
    EXPECT_EQ(shownFor(*successor, agentBus).first().replacesId, 0u);
    const uint own = shownFor(*successor, agentBus).first().id;
    EXPECT_FALSE(others.contains(own));
    await(client->cancelAll());
    ASSERT_TRUE(waitFor([&] { return successor->closedByRequest() == QList<uint>{own}; }));
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        EXPECT_EQ(successor->held().value(it.key()).summary, it.value()) << it.key();
    EXPECT_TRUE(server->closedByRequest().isEmpty());
}

TEST_F(ServerHandoverTest, AReplacingNotifyLostWithTheOldServerIsShownOnTheNewOneAtOnce)
{
    startServer({QStringLiteral("body")}, Claim::sole);
    // The successor waits in the name's queue.
    startSuccessor({QStringLiteral("body")}, Claim::queued);
    ASSERT_FALSE(successor->ownsName());
    ASSERT_EQ(startAgent(), Result::started);
    grant();
    schedule(1, kAgentStart + kAgentMinute, QStringLiteral("上课提醒"));
    clock.set(kAgentStart + kAgentMinute);
    wake.ring();
    ASSERT_TRUE(waitFor([&] { return deliveredIds() == QList<qint32>{1}; }));

    // Moved: it replaces the shown one when it fires, but the old server quits with the question
    // unanswered, after letting the name go to the one in the queue.
    schedule(1, kAgentStart + 2 * kAgentMinute, QStringLiteral("上课提醒 · 改到下午"));
    server->holdNotify = true;
    clock.set(kAgentStart + 2 * kAgentMinute);
    wake.ring();
    ASSERT_TRUE(waitFor([&] { return server->heldAnswers() == 1; }));
    // Makes sure that the unanswered call really is a replacement; its number must not go along
    // when the reminder is sent to the successor.
    EXPECT_EQ(server->shown().last().replacesId, server->shown().first().id);
    // The name goes first and the connection later, so the successor already owns it when the open
    // call fails.
    server->releaseName();
    ASSERT_TRUE(successor->ownsName());
    server.reset();
    // The connection closes with its last holder.
    bus.disconnect(serverBus);
    // Lets go of the fixture's own hold on the connection. If it stayed open, the agent's call
    // would go on waiting for an answer instead of failing.
    serverBus = QDBusConnection(QString());

    // Without the clock moving on: no wait for the server retry.
    ASSERT_TRUE(waitFor([&] { return shownFor(*successor, agentBus).size() == 1; }));
    EXPECT_EQ(shownFor(*successor, agentBus).first().summary, QStringLiteral("上课提醒 · 改到下午"));
    EXPECT_EQ(shownFor(*successor, agentBus).first().replacesId, 0u);
    EXPECT_TRUE(waitFor([&] { return pendingIds().isEmpty() && deliveredIds() == QList<qint32>{1}; }));
}

TEST_F(AgentTest, ASecondAgentOnTheSameBusStepsAside)
{
    ASSERT_EQ(startAgent(), Result::started);
    ManualWakeTimer otherWake;
    // Has a queue file of its own, so the lock on the queue cannot be what stops it: it steps
    // aside because the bus name is taken.
    agent::ReminderAgent other(bus.connect(), {dir.file(QStringLiteral("other.json")), 64}, clock, otherWake);
    EXPECT_EQ(await(other.start()), Result::alreadyRunning);
}

// What refused files look like, and that the refusal keeps them aside untouched.
class AgentQueueFileTest : public AgentTest {
protected:
    void TearDown() override
    {
        // The message handler belongs to the whole process. A failed ASSERT leaves the test before
        // its own reset, and later tests would then log into this list.
        qInstallMessageHandler(nullptr);
        AgentTest::TearDown();
    }
    // Static because a message handler is a plain function pointer: the lambda installed below
    // cannot capture the fixture.
    static inline QStringList logged;
};

TEST_F(AgentQueueFileTest, ARefusedQueueFileIsKeptAsideWithALogLineAndNeverOverwritten)
{
    const QString entry = QStringLiteral(R"({"id":%1,"fire_at":%2,"title":"t","body":"b","payload":""})");
    // Each broken file with the reason the log must name. A key given twice counts as "not JSON",
    // while a wrong version or a doubled id is found after parsing and has a reason of its own.
    const struct {
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"not json at all", "not JSON"},
        {"{\"version\":1", "not JSON"},
        {"[]", "wrong shape"},
        {QStringLiteral(
             R"({"version":1,"consent":"granted","banners":true,"sound":true,"pending":[%1,%2],"delivered":[]})")
             .arg(entry.arg(1).arg(1000), entry.arg(1).arg(2000))
             .toUtf8(),
         "duplicate id"},
        {QStringLiteral(
             R"({"version":1,"consent":"granted","banners":true,"sound":true,"pending":[%1],"delivered":[]})")
             .arg(entry.arg(1).arg(QStringLiteral("253402300800000")))
             .toUtf8(),
         "fire time out of range"},
        {QStringLiteral(
             R"({"version":1,"consent":"granted","banners":true,"sound":true,"pending":[%1],"delivered":[]})")
             .arg(entry.arg(1).arg(QStringLiteral("-1")))
             .toUtf8(),
         "fire time out of range"},
        {QByteArray(R"({"version":2,"consent":"granted","banners":true,"sound":true,"pending":[],"delivered":[]})"),
         "unknown version"},
        {QByteArray(
             R"({"version":1,"version":1,"consent":"granted","banners":true,"sound":true,"pending":[],"delivered":[]})"),
         "not JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        agent.reset();
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(QFileInfo(queueFile).absolutePath());
        QFile file(queueFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();

        logged.clear();
        qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& message) { logged.append(message); });
        ASSERT_EQ(startAgent(), Result::started);
        qInstallMessageHandler(nullptr);

        // The name ends in the time on the agent's clock, which this test does not move, so it can
        // be worked out in advance.
        const QString aside = queueFile + QStringLiteral(".corrupt-") + QString::number(kAgentStart);
        EXPECT_EQ(fileBytes(aside), c.bytes);
        // The file was moved, not copied: nothing is left at the queue path until the next change
        // is stored.
        EXPECT_FALSE(QFileInfo::exists(queueFile));
        EXPECT_TRUE(logged.join(u'\n').contains(
            QStringLiteral("Reminder queue file refused (%1)").arg(QLatin1String(c.reason))))
            << logged.join(u'\n').toStdString();
        EXPECT_TRUE(pendingIds().isEmpty());
        // The next write starts a new file beside it.
        schedule(4, kAgentStart + kAgentMinute);
        EXPECT_EQ(fileBytes(aside), c.bytes);
        EXPECT_TRUE(QFileInfo::exists(queueFile));
    }
}

// An agent that ends itself when it is not needed: nothing pending and no planner on the bus.
class IdleAgentTest : public AgentTest {
protected:
    static constexpr std::chrono::milliseconds kGrace{5000};

    void SetUp() override
    {
        AgentTest::SetUp();
        watchBus = bus.connect();
    }

    // Connects to ended before endWhenIdle() is called, so an end that follows at once would still
    // be counted.
    void startIdleAgent()
    {
        ASSERT_EQ(startAgent(), Result::started);
        QObject::connect(agent.get(), &agent::ReminderAgent::ended, [this] { ++ended; });
        agent->endWhenIdle(timers, kGrace);
    }

    bool agentOwnsName()
    {
        // Asks the bus and not the agent, over a connection that outlives quitPlanner(), so the
        // check itself is no call to the agent.
        return watchBus.interface()->isServiceRegistered(QString::fromLatin1(reminder_agent::kService)).value();
    }

    // The planner's process ends, and its connection with it.
    void quitPlanner()
    {
        // The client goes before the connection it works on. Replacing clientBus afterwards drops
        // the fixture's hold, so that the bus sees the planner leave.
        client.reset();
        bus.disconnect(clientBus);
        clientBus = QDBusConnection(QString());
    }

    // Lets the bus's news reach the agent.
    static void settle() { QTest::qWait(20); }

    QDBusConnection watchBus{QString()};
    ManualTimerSource timers;
    int ended = 0;
};

TEST_F(IdleAgentTest, WithNothingQueuedItEndsOnceThePlannerHasGoneAndTheGraceHasPassed)
{
    startIdleAgent();
    // A planner asks it something: it stays for as long as that planner runs.
    EXPECT_TRUE(pendingIds().isEmpty());
    // Ten graces pass, far more than an idle agent is given, so it is the planner's connection
    // that keeps this one running.
    timers.advance(kGrace * 10);
    settle();
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(agentOwnsName());

    quitPlanner();
    // The news of the planner's end takes a moment to arrive. Advancing before the grace timer
    // exists would not count towards it.
    ASSERT_TRUE(waitFor([&] { return timers.active(kGrace) == 1; })) << "the planner's end was not seen";
    // Checks the boundary: after 4999 ms the agent still runs, and the one millisecond that
    // follows ends it.
    timers.advance(kGrace - std::chrono::milliseconds(1));
    settle();
    EXPECT_EQ(ended, 0);
    timers.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitFor([&] { return ended == 1; }));
    EXPECT_FALSE(agentOwnsName());

    // It let go of the queue: the next agent starts on it at once.
    ManualWakeTimer nextWake;
    // Uses the same queue file on a new connection, so it needs both the name and the lock that
    // the first agent held.
    agent::ReminderAgent next(bus.connect(), {queueFile, 64}, clock, nextWake);
    EXPECT_EQ(await(next.start()), Result::started);
}

TEST_F(IdleAgentTest, WithAReminderPendingItStaysWithoutAPlannerUntilTheReminderHasFired)
{
    startServer();
    startIdleAgent();
    grant();
    schedule(1, kAgentStart + kAgentMinute);
    quitPlanner();
    settle();
    // With a reminder pending there must be no grace running, so even ten times its length changes
    // nothing.
    timers.advance(kGrace * 10);
    settle();
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(agentOwnsName());

    clock.set(kAgentStart + kAgentMinute);
    wake.ring();
    ASSERT_TRUE(waitFor([&] { return server->shown().size() == 1; }));
    // Once the reminder has fired nothing is pending and the planner is long gone, so the grace
    // starts now, without a further call.
    ASSERT_TRUE(waitFor([&] { return timers.active(kGrace) == 1; }));
    timers.advance(kGrace);
    ASSERT_TRUE(waitFor([&] { return ended == 1; }));
}

// A planner's call the bus routed to the agent just before the agent let its name go is stored,
// found when the agent checks its queue again, and the agent serves on.
TEST_F(IdleAgentTest, AReminderSentWhileTheAgentEndsIsKeptAndTheAgentServesOn)
{
    startIdleAgent();
    // No planner has called in this test, so the grace is already running.
    ASSERT_EQ(timers.active(kGrace), 1);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(reminder_agent::kService), QString::fromLatin1(reminder_agent::kPath),
        QString::fromLatin1(reminder_agent::kInterface), QStringLiteral("Schedule"));
    // Arguments are id, title, body, instant and payload. The instant is cast because the bus
    // tells 32-bit and 64-bit integers apart, and the method is matched by its argument types.
    call << 2 << QStringLiteral("线性代数 · 上课提醒") << QStringLiteral("教一 101") << qlonglong(kAgentStart + kAgentMinute)
         << QStringLiteral("{}");
    // Sent without waiting for the answer: waiting would run the event loop, and the agent would
    // read the call before the grace ends.
    QDBusPendingCall sent = watchBus.asyncCall(call);
    // The bus has routed it once it answers what the same connection asked next.
    ASSERT_TRUE(agentOwnsName());
    // The grace ends before the agent has read the call.
    timers.advance(kGrace);
    QDBusPendingCallWatcher answered(sent);
    ASSERT_TRUE(waitFor([&] { return answered.isFinished(); }));
    EXPECT_FALSE(answered.isError()) << answered.error().message().toStdString();
    // The name may have been given up for a moment, so the test waits until the agent owns it
    // again; ended must not have been emitted on the way.
    ASSERT_TRUE(waitFor([&] { return agentOwnsName(); }));
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(agent->queue().pending().size(), 1);
    EXPECT_TRUE(fileBytes(queueFile).contains("线性代数"));
}

// An agent started while another one ends (its name given up, its last writes not yet done)
// reads the queue only once the other has let go of the lock.
TEST_F(AgentTest, AnAgentStartedWhileAnotherEndsWaitsForTheQueuesLock)
{
    // Plays the part of the ending agent by holding the lock on the same queue file.
    agent::QueueLock ending = agent::QueueStore(queueFile).tryLock();
    ASSERT_TRUE(ending.held());
    // Runs from the event loop while startAgent() is waiting. The locals it captures by reference
    // are still alive then, because the start cannot finish before the lock is released here.
    QTimer::singleShot(100, [&] {
        // Its last write, then it ends.
        agent::ReminderQueue queue(64);
        agent::QueuedNotification notification;
        notification.id = 9;
        notification.fireAt = kAgentStart + kAgentMinute;
        notification.title = QStringLiteral("线性代数 · 上课提醒");
        queue.schedule(std::move(notification));
        // Saves first and releases second. The other way round, the new agent could read the queue
        // before this reminder is in it.
        agent::QueueStore(queueFile).save(queue);
        ending.release();
    });
    ASSERT_EQ(startAgent(), Result::started);
    // The start came back only after the release, and the pending id 9 below shows that the queue
    // was read after the last write.
    EXPECT_FALSE(ending.held());
    EXPECT_EQ(pendingIds(), QList<qint32>{9});
}

} // namespace
