/*
 * Drives the reminder controller against a fake system notification queue, with clock and timers
 * moved by hand. A test usually stores its data first and then starts the controller, whose first
 * pass turns upcoming lessons, runs and tasks into queued notifications and reads the queue back
 * to confirm them. It then changes data, time or the gateway's behaviour, lets a further pass run,
 * and compares the controller's published counts with what the queue really holds. Clock and
 * timers are separate, so a test that needs a timer to fire at a given time sets the clock before
 * it advances the timers.
 */
#include "platform/async_event.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "unit/reminders/reminder_space.h"

using namespace velorin;
using namespace velorin::test;
using namespace std::chrono_literals;

namespace {

// Both texts are compared in full with the controller's message, so a change of wording there has
// to be made here too.
const QString kDisagreement = QStringLiteral("系统登记结果与预期不一致，请重新检查；不会将未确认的通知显示为已登记。");
const QString kPassFailed = QStringLiteral("系统提醒更新失败；已保存的日程不受影响，请稍后重新检查。");

class ReminderControllerTest : public ReminderSpace {
protected:
    // The generated term, the September runs and one task due on 2026-09-20.
    void seedTerm()
    {
        // The counts expected elsewhere rest on this data: 16 lessons, 4 runs and 1 task give 21
        // reminders, well below the 60 places.
        scheduleMath();
        addWeeklyRun();
        addTask(QStringLiteral("交报告"), std::nullopt, wall("2026-09-20", "23:59"));
    }

    // count tasks due one hour apart from the given hour after now on, stored in one transaction.
    void addTasks(int count, int fromHour = 1)
    {
        // Ids are padded to three digits, as in task-007, so text order matches due order. The
        // cast to qint64 matters because an int product would overflow from 597 hours on.
        db.transaction([&](Transaction&) {
            for (int i = 0; i < count; ++i)
                insertRow(db, QStringLiteral("tasks"),
                          taskWith(QStringLiteral("task-%1").arg(i, 3, 10, QLatin1Char('0')),
                                   {.due = kNow + qint64(fromHour + i) * 3'600'000}, QStringLiteral("任务%1").arg(i))
                              .toMap());
        });
        // The rows went straight into the database, so the task controller has to load them before
        // the reminders can see them.
        drive(tasks->load());
    }

    int count(ReminderGroup group) const
    {
        // A group with nothing registered may have no entry at all, for instance after a clearing,
        // and counts as 0 here.
        const auto found = reminders->registeredByGroup().find(group);
        return found == reminders->registeredByGroup().end() ? 0 : found->second;
    }
    // Waits for the pass to end, so it is no use while a gate holds the pass; those tests start
    // the refresh detached. With recheck set, the capacity is probed afresh.
    void refresh(bool recheck = false) { drive(reminders->refresh(recheck)); }
};

TEST_F(ReminderControllerTest, TheFirstPassRegistersAGeneratedTermAndConfirmsItByReadingBack)
{
    seedTerm();
    ReminderController& controller = start();

    EXPECT_TRUE(controller.loaded());
    // The text after << is evaluated only when the expectation fails, that is when a message
    // exists, so the empty optional is not dereferenced.
    EXPECT_FALSE(controller.message()) << controller.message()->toStdString();
    EXPECT_EQ(controller.registeredCount(), 21);
    EXPECT_EQ(count(ReminderGroup::course), 16);
    EXPECT_EQ(count(ReminderGroup::personal), 4);
    EXPECT_EQ(count(ReminderGroup::task), 1);
    EXPECT_EQ(controller.remainingCount(), 0);
    EXPECT_EQ(controller.capacity(), 60);
    EXPECT_EQ(controller.lastCheckedAt(), kNow);
    EXPECT_EQ(controller.nextByGroup().at(ReminderGroup::course).fireAt(), wall("2026-09-14", "07:45"));
    EXPECT_EQ(controller.nextByGroup().at(ReminderGroup::personal).title(), QStringLiteral("晨跑 · 个人安排"));
    // The queue's last entry is its latest one, and coverage reaches exactly as far as that
    // reminder.
    EXPECT_EQ(controller.coverageUntil(), gateway.queue.last().fireAt);
    EXPECT_EQ(gateway.queue.size(), 21);
    // Every key got its id before anything was queued, and the queue holds exactly those ids.
    QList<qint64> registered;
    for (const ReminderRegistration& r : repository->loadRegistrations())
        registered.append(r.platformId);
    // Only the queued ids are sorted, so the comparison also relies on loadRegistrations returning
    // its rows by ascending platform id.
    QList<qint64> queued = gateway.ids();
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, registered);
}

// A pass must read the queue to know that it still matches. That one read is all it may cost: no
// notification is scheduled again and no second read confirms anything.
TEST_F(ReminderControllerTest, APassWithNothingChangedTouchesNothing)
{
    seedTerm();
    ReminderController& controller = start();
    const int schedules = gateway.schedules;
    const int reads = gateway.reads;
    refresh();
    EXPECT_EQ(gateway.schedules, schedules);
    EXPECT_EQ(gateway.cancels, 0);
    EXPECT_EQ(gateway.reads, reads + 1);
    EXPECT_EQ(controller.registeredCount(), 21);
    EXPECT_FALSE(controller.message());
}

TEST_F(ReminderControllerTest, AMovedDueTimeReplacesOnlyThatNotificationUnderItsId)
{
    addTask(QStringLiteral("交报告"), std::nullopt, wall("2026-09-20", "23:59"));
    addTask(QStringLiteral("读论文"), std::nullopt, wall("2026-09-21", "12:00"));
    // Only the task group is on, which leaves two reminders, each five minutes before its due
    // time.
    ReminderController& controller = start(ReminderSettings(1, 15, 5, 5, false, false, true));
    const QList<qint64> before = gateway.ids();
    const int schedules = gateway.schedules;

    // The list's order is not assumed: the first task is just a starting value, and the loop picks
    // the right one by title.
    VeloTask report = tasks->tasks().first();
    for (const VeloTask& t : tasks->tasks())
        if (t.title() == QStringLiteral("交报告"))
            report = t;
    TaskController::TaskEdit edit;
    edit.title = report.title();
    edit.due = wall("2026-09-22", "08:00");
    edit.existing = report;
    ASSERT_TRUE(drive(tasks->save(edit)));
    drive(controller.refresh());

    // One more schedule call and no cancel show that the notification is replaced by scheduling
    // again under the same id.
    EXPECT_EQ(gateway.schedules, schedules + 1);
    EXPECT_EQ(gateway.cancels, 0);
    QList<qint64> after = gateway.ids();
    std::sort(after.begin(), after.end());
    QList<qint64> sortedBefore = before;
    std::sort(sortedBefore.begin(), sortedBefore.end());
    EXPECT_EQ(after, sortedBefore);
    // Due 08:00 less 5 minutes gives 07:55 on the 22nd. That is later than the other task's 11:55
    // on the 21st, so the moved reminder is now last.
    EXPECT_EQ(gateway.queue.last().fireAt, wall("2026-09-22", "07:55"));
    EXPECT_EQ(controller.registeredCount(), 2);
}

TEST_F(ReminderControllerTest, EightyCandidatesFillTheSixtyPlacesAndLeaveTheRestForLater)
{
    // With a lead of 0 each reminder fires at its due time, so the tasks fall at hours 1 to 80
    // after now. The first 60 are queued and 20 remain.
    addTasks(80);
    ReminderController& controller = start(ReminderSettings(1, 15, 5, 0, false, false, true));
    EXPECT_EQ(controller.registeredCount(), 60);
    EXPECT_EQ(controller.remainingCount(), 20);
    EXPECT_EQ(controller.capacity(), 60);
    EXPECT_FALSE(controller.message());
    // The earliest sixty.
    EXPECT_EQ(gateway.queue.last().fireAt, kNow + 60 * 3'600'000);
    // No refill timer: the workspace's minute refresh fills the gaps.
    const int reads = gateway.reads;
    timers.advance(48h);
    flush();
    EXPECT_EQ(gateway.reads, reads);
}

TEST_F(ReminderControllerTest, AQueueThatKeepsFortyIsProbedAndRefilledAsRemindersFire)
{
    // The system keeps fewer notifications than the controller's limit of 60. The controller has
    // to find this out from the queue and settle for 40 without reporting an error.
    gateway.capacity = 40;
    addTasks(60);
    ReminderController& controller = start(ReminderSettings(1, 15, 5, 0, false, false, true));

    EXPECT_FALSE(controller.message()) << controller.message()->toStdString();
    EXPECT_EQ(controller.capacity(), 40);
    EXPECT_TRUE(controller.queueCapacityLimited());
    EXPECT_EQ(controller.registeredCount(), 40);
    EXPECT_EQ(controller.remainingCount(), 20);
    EXPECT_EQ(gateway.queue.size(), 40);
    EXPECT_EQ(gateway.queue.last().fireAt, kNow + 40 * 3'600'000);

    // The first one fires; a second later the refill timer runs a pass that moves the next one up.
    const int reads = gateway.reads;
    // The clock moves first and the due notification leaves the queue next, so the pass started by
    // the timer sees both the new time and the free place.
    clock.set(kNow + 3'600'000 + 1000);
    gateway.fireDue();
    timers.advance(std::chrono::milliseconds(3'600'000 + 1000));
    untilIdle();
    EXPECT_GT(gateway.reads, reads);
    // Of the 60 tasks 59 are still ahead: 40 are queued again and 19 wait, with the last queued
    // one now at hour 41 instead of 40.
    EXPECT_EQ(controller.registeredCount(), 40);
    EXPECT_EQ(controller.remainingCount(), 19);
    EXPECT_EQ(gateway.queue.last().fireAt, kNow + 41 * 3'600'000);

    // A re-check starts from sixty again and finds forty once more.
    refresh(true);
    EXPECT_EQ(controller.capacity(), 40);
    EXPECT_FALSE(controller.message());
}

TEST_F(ReminderControllerTest, ASpaceSwitchClearsTheQueueAndAResumeRegistersEverythingAgain)
{
    seedTerm();
    ReminderController& controller = start();
    gateway.addForeign(ReminderGateway::kTestNotificationId, QStringLiteral(R"({"velorin_reminder_test":1})"));
    const QStringList registered = registrations();
    // Taken after the test notification was added, so its id is in the list. A resume does not
    // bring that one back, and the loop at the end skips it.
    const QList<qint64> queued = gateway.ids();

    drive(controller.suspendAndClearForSpaceSwitch());
    // The clearing takes the test notification as well as the space's own reminders.
    EXPECT_TRUE(gateway.queue.isEmpty());
    EXPECT_TRUE(controller.suspended());
    EXPECT_EQ(controller.registeredCount(), 0);
    EXPECT_TRUE(controller.registeredByGroup().empty());
    EXPECT_FALSE(controller.coverageUntil());
    EXPECT_EQ(controller.capacity(), 60);
    // Suspended: refreshes and source changes start nothing.
    refresh();
    addTask(QStringLiteral("新任务"), std::nullopt, wall("2026-09-25", "10:00"));
    flush();
    EXPECT_TRUE(gateway.queue.isEmpty());

    controller.resumeAfterFailedSpaceSwitch();
    untilIdle();
    EXPECT_FALSE(controller.suspended());
    EXPECT_EQ(controller.registeredCount(), 22);
    // The same ids as before for the same keys, plus the new task's.
    const QStringList after = registrations();
    // Registrations outlive the clearing, which is how a key gets its old id back. The old rows
    // must come first and unchanged, with the new task's row after them.
    EXPECT_EQ(after.mid(0, registered.size()), registered);
    for (qint64 id : queued) {
        if (id != ReminderGateway::kTestNotificationId) {
            EXPECT_NE(gateway.find(id), nullptr) << id;
        }
    }
}

TEST_F(ReminderControllerTest, AClearingThatLeavesSomethingBehindKeepsTheSpaceAndSaysWhy)
{
    seedTerm();
    ReminderController& controller = start();
    // This notification survives the clearing. The controller must notice that the queue is not
    // empty and throw, or the next space would start with reminders of the old one.
    gateway.stuck.insert(gateway.queue.first().id);
    try {
        drive(controller.suspendAndClearForSpaceSwitch());
        ADD_FAILURE() << "cleared";
    } catch (const StateError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("旧数据空间的通知尚未清理完成，请重试后再切换。"));
    }
    EXPECT_EQ(controller.message(), QStringLiteral("旧数据空间的通知尚未清理完成，请重试后再切换。"));
    // The failure does not lift the suspension; the caller has to resume explicitly, which also
    // removes the message and registers all 21 again.
    EXPECT_TRUE(controller.suspended());
    // A failed switch hands the space back.
    gateway.stuck.clear();
    controller.resumeAfterFailedSpaceSwitch();
    untilIdle();
    EXPECT_FALSE(controller.message());
    EXPECT_EQ(controller.registeredCount(), 21);
}

TEST_F(ReminderControllerTest, ASuspensionWaitsForTheRunningPassAndAJoiningClearingIsHonoured)
{
    seedTerm();
    ReminderController& controller = start();
    // The gate holds the pass that the new task starts, so both suspensions arrive while it is
    // still running.
    gateway.pendingGate = std::make_shared<AsyncEvent>();
    addTask(QStringLiteral("新任务"), std::nullopt, wall("2026-09-25", "10:00"));
    flush();
    ASSERT_TRUE(controller.busy());

    bool cloudDone = false;
    bool clearDone = false;
    // The pointers are parameters rather than captures because a coroutine copies its parameters
    // into its frame, while captures would die with the temporary lambda at the end of this
    // statement.
    auto cloud = [](ReminderController* c, bool* done) -> QCoro::Task<> {
        co_await c->suspendForCloudApply();
        *done = true;
    }(&controller, &cloudDone);
    flush();
    EXPECT_FALSE(cloudDone);
    // A resume is refused while a suspension is still waiting for the running pass.
    EXPECT_THROW(controller.resumeAfterFailedSpaceSwitch(), StateError);
    auto clear = [](ReminderController* c, bool* done) -> QCoro::Task<> {
        co_await c->suspendAndClearForSpaceSwitch();
        *done = true;
    }(&controller, &clearDone);
    flush();
    // The clearing waits too: emptying the queue now would let the held pass add to it afterwards.
    EXPECT_EQ(gateway.clears, 0);

    // Set comes before reset, since the pointer is null afterwards and the waiting pass could no
    // longer be released through it.
    gateway.pendingGate->set();
    gateway.pendingGate.reset();
    settle(clearDone);
    EXPECT_TRUE(cloudDone);
    EXPECT_EQ(gateway.clears, 1);
    EXPECT_TRUE(gateway.queue.isEmpty());
    // The pass that was overtaken did not schedule the new task.
    EXPECT_EQ(gateway.schedules, 21);
}

TEST_F(ReminderControllerTest, ACloudApplySuspensionLeavesTheQueueAlone)
{
    seedTerm();
    ReminderController& controller = start();
    // Unlike a space switch, this suspension keeps the queue and the published count, so reminders
    // can still fire in the meantime.
    drive(controller.suspendForCloudApply());
    EXPECT_EQ(gateway.queue.size(), 21);
    EXPECT_EQ(gateway.clears, 0);
    EXPECT_EQ(controller.registeredCount(), 21);
    controller.resumeAfterFailedSpaceSwitch();
    untilIdle();
    EXPECT_EQ(controller.registeredCount(), 21);
}

TEST_F(ReminderControllerTest, ABurstOfChangesDuringAPassCostsOneMorePass)
{
    addTasks(3);
    ReminderController& controller = start(ReminderSettings(1, 15, 5, 0, false, false, true));
    // The count of permission reads stands in for the number of passes.
    const int passes = gateway.permissionReads;
    gateway.pendingGate = std::make_shared<AsyncEvent>();
    // Started detached because waiting for it here would not end while the gate is closed.
    startDetached(controller.refresh(), "test refresh");
    flush();
    for (int i = 0; i < 10; ++i)
        addTask(QStringLiteral("批量%1").arg(i), std::nullopt, kNow + qint64(10 + i) * 3'600'000);
    gateway.pendingGate->set();
    gateway.pendingGate.reset();
    untilIdle();
    // At most two passes: the held one and a single follow-up covering all ten changes, not one
    // for each. The follow-up sees 3 + 10 = 13 tasks.
    EXPECT_LE(gateway.permissionReads - passes, 2);
    EXPECT_EQ(controller.registeredCount(), 13);
    EXPECT_FALSE(controller.message());
}

TEST_F(ReminderControllerTest, AHalfClosedWriteGateStillLetsRemindersRegister)
{
    addTasks(2);
    // Tasks and settings are stored before the gate closes, as these writes would otherwise be
    // refused; the controller then starts from the stored settings.
    writeSettings(ReminderSettings(1, 15, 5, 0, false, false, true));
    DataSpaceStore::pauseWrites(db, false);
    ReminderController& controller = startAsStored();
    // Fully closed: no id can be reserved, nothing is queued.
    EXPECT_EQ(controller.message(), kPassFailed);
    EXPECT_TRUE(gateway.queue.isEmpty());
    EXPECT_EQ(controller.registeredCount(), 0);

    // With true the gate stays closed to other writes but lets reminder work through, so ids can
    // be reserved and the failed pass is made good by a refresh.
    DataSpaceStore::pauseWrites(db, true);
    refresh();
    EXPECT_FALSE(controller.message());
    EXPECT_EQ(controller.registeredCount(), 2);
    EXPECT_EQ(registrations().size(), 2);
    // Saving settings is reminder work too.
    EXPECT_TRUE(drive(controller.saveSettings(controller.settings().copyWith(true))));
    EXPECT_EQ(controller.settings().revision(), 2);
}

TEST_F(ReminderControllerTest, WithoutPermissionOurNotificationsGoAndComeBackUnderTheirIds)
{
    seedTerm();
    ReminderController& controller = start();
    gateway.addForeign(900, QString());
    // Read after the foreign notification was added, so 900 is part of this list and of the
    // comparison at the end.
    const QList<qint64> ours = gateway.ids();
    gateway.current.allowed = false;
    refresh();
    EXPECT_EQ(gateway.ids(), QList<qint64>({900}));
    EXPECT_EQ(controller.registeredCount(), 0);
    EXPECT_EQ(controller.remainingCount(), 0);
    // Missing permission is a normal state, not an error. The 21 registrations stay stored, so the
    // same ids return once permission is back.
    EXPECT_FALSE(controller.message());
    EXPECT_EQ(registrations().size(), 21);

    gateway.current.allowed = true;
    refresh();
    EXPECT_EQ(gateway.ids(), ours);
    EXPECT_EQ(controller.registeredCount(), 21);
}

TEST_F(ReminderControllerTest, UnreadyCourseDataKeepsWhatIsQueuedAndAddsNothingNew)
{
    seedTerm();
    ReminderController& controller = start();
    // A refused academic write leaves a message: the academic data is not ready for reminders.
    EXPECT_FALSE(academic->prepareRule({.courseId = "missing"}));
    untilIdle();
    addTask(QStringLiteral("新任务"), std::nullopt, wall("2026-09-25", "10:00"));
    untilIdle();

    // The refused course write also holds back the task group, so the new task is not queued. What
    // was queued before stays and is still counted, and personal reminders are not affected.
    EXPECT_EQ(controller.unreadyGroups(), QList<ReminderGroup>({ReminderGroup::course, ReminderGroup::task}));
    EXPECT_EQ(gateway.queue.size(), 21);
    EXPECT_EQ(controller.registeredCount(), 21);
    EXPECT_EQ(count(ReminderGroup::course), 16);
    EXPECT_EQ(count(ReminderGroup::task), 1);
    EXPECT_EQ(controller.capacity(), 60);
}

TEST_F(ReminderControllerTest, OtherSpacesRemindersAreCancelledAndForeignOnesLeftAlone)
{
    addTasks(1);
    // The payload decides, not the id: 777 has the form of a reminder of ours but a key this space
    // does not know, so it is cancelled. The test notification and the bare {} are left in place.
    gateway.addForeign(777, ReminderCandidate(QStringLiteral("course:elsewhere"), QStringLiteral("t"), QString(),
                                              QStringLiteral("f"), ReminderGroup::course, kNow + 999'000)
                                .payload());
    gateway.addForeign(ReminderGateway::kTestNotificationId, QStringLiteral(R"({"velorin_reminder_test":1})"));
    gateway.addForeign(778, QStringLiteral("{}"));
    ReminderController& controller = start(ReminderSettings(1, 15, 5, 0, false, false, true));
    EXPECT_EQ(gateway.find(777), nullptr);
    EXPECT_NE(gateway.find(ReminderGateway::kTestNotificationId), nullptr);
    EXPECT_NE(gateway.find(778), nullptr);
    EXPECT_EQ(controller.registeredCount(), 1);
}

TEST_F(ReminderControllerTest, WhatTheSystemStoresDifferentlyIsNeverShownAsRegistered)
{
    addTasks(3);
    // Puts an x in front of the stored fingerprint, so "abc" would be read back as "xabc" while
    // the id still matches.
    gateway.rewritePayload = [](qint64, const QString& payload) {
        return QString(payload).replace(QStringLiteral(R"("fingerprint":")"), QStringLiteral(R"("fingerprint":"x)"));
    };
    ReminderController& controller = start(ReminderSettings(1, 15, 5, 0, false, false, true));
    EXPECT_EQ(controller.message(), kDisagreement);
    EXPECT_EQ(controller.registeredCount(), 0);
    // A wrong payload is not a sign of a full queue, so the limit stays at 60, and the check time
    // stays empty because nothing was confirmed.
    EXPECT_EQ(controller.capacity(), 60);
    EXPECT_FALSE(controller.lastCheckedAt());
}

TEST_F(ReminderControllerTest, AReminderThatFallsDueDuringThePassStartsAFreshOne)
{
    addTasks(3);
    bool moved = false;
    gateway.onSchedule = [&](qint64) {
        if (!moved) {
            moved = true;
            // The first task is due after 60 minutes and its reminder fires at 55, so the clock
            // lands 1 ms past it in the middle of the pass.
            clock.set(kNow + 3'600'000 - 5 * 60'000 + 1);
        }
    };
    ReminderController& controller = start(ReminderSettings(1, 15, 5, 5, false, false, true));
    EXPECT_FALSE(controller.message());
    // The fresh pass drops the reminder that has just passed and registers the other two, without
    // a message.
    EXPECT_EQ(controller.registeredCount(), 2);
}

TEST_F(ReminderControllerTest, ATestNotificationHoldsOffChangesForItsWindowThenTheQueueCatchesUp)
{
    // The only task is due 48 hours ahead, far outside the window, so it cannot block the test
    // notification.
    addTasks(1, 48);
    ReminderController& controller = start(ReminderSettings(1, 15, 5, 0, false, false, true));
    ASSERT_TRUE(drive(controller.testNotification()));
    EXPECT_NE(gateway.find(ReminderGateway::kTestNotificationId), nullptr);
    EXPECT_EQ(controller.testWindowUntil(), kNow + 6000);

    addTask(QStringLiteral("窗口内新增"), std::nullopt, kNow + 50 * 3'600'000);
    untilIdle();
    // The queue holds the first task and the test notification; the new task waits for the window
    // to end. The registered count leaves the test notification out.
    EXPECT_EQ(gateway.queue.size(), 2);
    EXPECT_EQ(controller.registeredCount(), 1);

    clock.set(kNow + 6000);
    timers.advance(6000ms);
    untilIdle();
    EXPECT_EQ(gateway.queue.size(), 3);
    EXPECT_EQ(controller.registeredCount(), 2);
    EXPECT_FALSE(controller.testWindowUntil());
}

TEST_F(ReminderControllerTest, ATestNotificationIsRefusedWhenItWouldGetInTheWay)
{
    // Due in 5 minutes and 5 seconds with a lead of 5 minutes, this reminder fires at kNow + 5000,
    // inside the 6000 ms window a test notification would take.
    addTask(QStringLiteral("马上截止"), std::nullopt, kNow + 5000 + 5 * 60'000);
    ReminderController& controller = start(ReminderSettings(1, 15, 5, 5, false, false, true));
    EXPECT_FALSE(drive(controller.testNotification()));
    EXPECT_EQ(controller.message(), QStringLiteral("已有正式提醒即将触发，请等这条提醒送达后再发送测试提醒。"));
    EXPECT_EQ(gateway.find(ReminderGateway::kTestNotificationId), nullptr);

    gateway.current.allowed = false;
    gateway.grantOnRequest = false;
    EXPECT_FALSE(drive(controller.testNotification()));
    EXPECT_EQ(controller.message(), QStringLiteral("系统尚未允许通知，请在系统设置中允许后再测试。"));
    // Permission is still denied at this point, so the changed message shows that platform support
    // is checked before permission.
    gateway.current.supported = false;
    EXPECT_FALSE(drive(controller.testNotification()));
    EXPECT_EQ(controller.message(), QStringLiteral("当前平台尚不支持本地通知。"));
}

TEST_F(ReminderControllerTest, SavingSettingsWritesTheNextRevisionAndAsksOnlyWhenAGroupIsSwitchedOn)
{
    addTasks(2);
    ReminderController& controller = start(ReminderSettings());
    // Two tasks are stored and still nothing is queued: the default settings leave the task group
    // off.
    EXPECT_TRUE(gateway.queue.isEmpty());

    EXPECT_TRUE(drive(controller.saveSettings(controller.settings().copyWith(std::nullopt, std::nullopt, true))));
    EXPECT_EQ(controller.settings().revision(), 2);
    EXPECT_EQ(repository->loadSettings().revision(), 2);
    EXPECT_EQ(gateway.permissionRequests, 1);
    EXPECT_EQ(controller.registeredCount(), 2);

    // Switching a group off is saved as revision 3 without asking for permission, and the queue is
    // emptied.
    EXPECT_TRUE(drive(controller.saveSettings(controller.settings().copyWith(std::nullopt, std::nullopt, false))));
    EXPECT_EQ(gateway.permissionRequests, 1);
    EXPECT_TRUE(gateway.queue.isEmpty());

    // Same values: done at once, nothing written.
    EXPECT_TRUE(drive(controller.saveSettings(controller.settings())));
    EXPECT_EQ(repository->loadSettings().revision(), 3);

    // The last argument sets the revision to 1 while 3 is stored, so the save is refused as out of
    // date.
    EXPECT_FALSE(drive(controller.saveSettings(controller.settings().copyWith(true, std::nullopt, std::nullopt, 1))));
    EXPECT_EQ(controller.message(), QStringLiteral("提醒设置已变化，请重新读取后再保存。"));
    // Here the revision is current, and the lead time of 1441 is refused for being one above the
    // limit. Neither refusal changes the stored revision.
    EXPECT_FALSE(drive(controller.saveSettings(ReminderSettings(3, 1441, 5, 5, true, false, false))));
    EXPECT_EQ(controller.message(), QStringLiteral("提醒提前量需为 0–1440 分钟的整数。"));
    EXPECT_EQ(repository->loadSettings().revision(), 3);
}

TEST_F(ReminderControllerTest, AGatewayThatCannotStartLeavesTheSettingsReadAndTriesAgainLater)
{
    gateway.initializeFailure = QStringLiteral("初始化系统通知失败，请重试。");
    addTasks(1);
    ReminderController& controller = start(ReminderSettings(1, 15, 5, 0, false, false, true));
    // Settings are read independently of the gateway, so they can be shown although nothing can be
    // queued; the next refresh tries the start again.
    EXPECT_TRUE(controller.loaded());
    EXPECT_EQ(controller.message(), QStringLiteral("初始化系统通知失败，请重试。"));
    EXPECT_TRUE(gateway.queue.isEmpty());

    gateway.initializeFailure.reset();
    refresh();
    EXPECT_FALSE(controller.message());
    EXPECT_EQ(controller.registeredCount(), 1);
}

TEST_F(ReminderControllerTest, WithoutNotificationsThePassPublishesNothingAndLeavesTheQueue)
{
    addTasks(1);
    gateway.current = ReminderPermission::unsupported();
    ReminderController& controller = start(ReminderSettings(1, 15, 5, 0, false, false, true));
    EXPECT_FALSE(controller.message());
    EXPECT_EQ(controller.registeredCount(), 0);
    // A platform without notifications still counts as checked, in contrast to a pass that failed
    // to confirm its result.
    EXPECT_EQ(controller.lastCheckedAt(), kNow);
    EXPECT_EQ(gateway.schedules, 0);
}

TEST_F(ReminderControllerTest, AfterDisposeAWaitingPassDoesNothingAndNobodyIsTold)
{
    addTasks(2);
    ReminderController& controller = start(ReminderSettings(1, 15, 5, 0, false, false, true));
    gateway.pendingGate = std::make_shared<AsyncEvent>();
    startDetached(controller.refresh(), "test refresh");
    flush();
    const int schedules = gateway.schedules;
    controller.dispose();
    // Counted after dispose, so a notice sent by dispose itself would not matter; what must not
    // happen is one from the pass that wakes up later.
    const int changesAtDispose = changes;
    gateway.pendingGate->set();
    flush();
    EXPECT_EQ(gateway.schedules, schedules);
    EXPECT_EQ(changes, changesAtDispose);
    // A disposed controller refuses a suspension with an error instead of letting the caller
    // believe that reminders are on hold.
    EXPECT_THROW(drive(controller.suspendForCloudApply()), StateError);
}

} // namespace
