/*
 * These tests drive an AiTaskController through whole turns and compare its state and its exact
 * Chinese messages. The fixture puts the controller on a gateway aimed at a local TLS server, a
 * sponsored controller over a scripted relay, and a fake keychain. Own-key turns are answered by
 * the server's handler, while sponsored turns take the next entry queued in relay.answers. The
 * tests set the device clock before they build the controller, then await generate() and look at
 * the proposal, error or info it leaves. Moving the clock afterwards, or during the request, shows
 * how date and offset changes expire a result.
 */
#include "ai_relay_support.h"

#include "application/ai/ai_task_controller.h"
#include "application/ai/deep_seek_task_gateway.h"
#include "application/ai/secure_sponsored_ai_store.h"
#include "application/ai/sponsored_ai_controller.h"
#include "support/academic/academic_controller_fixture.h"
#include "support/fake_secure_store.h"
#include "support/fixed_device_zone.h"
#include "support/local_tls_server.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// The stores and the tests share this scope, so the keychain items a test writes are the ones the
// controllers look up.
const QString kScope = QStringLiteral("space-1");
const QString kTaskInput = QStringLiteral("下周一高等数学课前完成视频学习");
const QString kExpiredRequest = QStringLiteral("方案已失效或日期、空间发生变化，请重新发送描述。");
const QString kExpiredDraft = QStringLiteral("草稿已失效或日期、空间发生变化，请返回 AI 页面重新生成。");

// due is pasted into the JSON as it stands, so a time must bring its own quotes:
// "\"2026-10-26T09:00\"" becomes a JSON string, while the default becomes a bare JSON null.
QString draftAnswer(const QString& due = QStringLiteral("null"))
{
    return QStringLiteral(R"({"kind":"draft","message":"请核对任务草稿","task":{"title":"交报告","notes":"","category":"study","start_local":null,"end_local":null,"due_local":%1}})")
        .arg(due);
}

// Here the quotes are already in the template, so query is plain text. The answer gives only a
// relative week and a null offset_minutes, which leaves the real session to be looked up locally
// and the minutes to be supplied through prepareCourseDraft().
QString courseAnswer(const QString& query = QStringLiteral("高等数学"))
{
    return QStringLiteral(R"({"kind":"course_task","message":"请核对","task":{"title":"完成视频学习","notes":"","category":"study","start_local":null,"end_local":null,"due_local":null},"course":{"query":"%1","week":"next_week","ordinal":1,"timing":"before_start","offset_minutes":null}})")
        .arg(query);
}

ScriptedResponse ok(const QByteArray& body)
{
    ScriptedResponse response;
    response.body = body;
    return response;
}

// A turn controller over a real academic database, a local provider and a relay in memory.
class AiTaskControllerTest : public AcademicControllerTest {
protected:
    // The base fixture comes first. The test certificate has to be trusted in this process before
    // the gateway makes its first TLS request to the local server.
    void SetUp() override
    {
        AcademicControllerTest::SetUp();
        TestCertificates::shared().trustInThisProcess();
        // The handler reads answer and beforeAnswer when a request arrives, not when it is
        // installed, so a test can change either one between turns.
        server.handler = [this](const ReceivedRequest&) {
            // The hook runs while the request is still in flight, which lets a test move the clock
            // between asking and answering.
            if (beforeAnswer)
                beforeAnswer();
            return ok(completion(answer));
        };
    }

    // Reads a wall-clock time in the zone currently held, so a test that wants another zone must
    // replace it before calling this. The time needs its seconds, as in "10:00:00".
    qint64 local(const char* date, const char* time) const
    {
        return QDateTime(QDate::fromString(QString::fromLatin1(date), Qt::ISODate),
                         QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm:ss")), zone->timeZone())
            .toMSecsSinceEpoch();
    }

    // Builds the turn controller; own key: mode and key stored first.
    AiTaskController& build(bool ownKey, bool withRelay = true)
    {
        // A controller that a test already has is kept, and start() runs only when there is none.
        if (!controller)
            start();
        SecureSponsoredAiStore store(keychain, *zone, kScope);
        // Both items must be in the keychain before initialize() reads it below. Without them the
        // controller works in sponsored mode, as the relay tests show.
        if (ownKey) {
            keychain.items.insert(store.key() + QStringLiteral(".mode"), QStringLiteral("ownKey"));
            keychain.items.insert(SecureAiKeyStore(keychain, kScope).key(), QStringLiteral("sk-test-key"));
        }
        gateway = std::make_unique<DeepSeekTaskGateway>(*zone, server.origin());
        // A null relay stands for a space that has no sponsored service, as in
        // OfflineSpaceHasNoRelay.
        sponsored = std::make_unique<SponsoredAiController>(withRelay ? &relay : nullptr, store, *zone, uuids, timers);
        turn = std::make_unique<AiTaskController>(*controller, *gateway, SecureAiKeyStore(keychain, kScope), *sponsored,
                                                  deviceClock, *zone);
        // Generating before this has finished would test a controller that has not yet read its
        // mode and key.
        await(turn->initialize());
        EXPECT_TRUE(turn->ready());
        EXPECT_FALSE(turn->loading());
        return *turn;
    }

    // Held by pointer so that a test can put another zone in place. That has to happen before
    // build(), which passes *zone to the gateway and both controllers.
    std::unique_ptr<FixedDeviceZone> zone = std::make_unique<FixedDeviceZone>("Asia/Shanghai");
    FakeClock deviceClock{0};
    FakeSecureStore keychain;
    SequentialUuids uuids;
    RecordingTimerSource timers;
    FakeRelay relay;
    LocalTlsServer server;
    QString answer = draftAnswer();
    std::function<void()> beforeAnswer;
    // Members are destroyed in reverse order, so turn goes before the sponsored controller and the
    // gateway it was built on, and those go before the server, relay, keychain and zone declared
    // above.
    std::unique_ptr<DeepSeekTaskGateway> gateway;
    std::unique_ptr<SponsoredAiController> sponsored;
    std::unique_ptr<AiTaskController> turn;
};

TEST_F(AiTaskControllerTest, InputLimits)
{
    deviceClock.set(local("2026-09-30", "10:00:00"));
    AiTaskController& ai = build(true);
    const QString text = QStringLiteral("请输入1–2000字的任务描述。");
    // The limit applies to the text as typed: 2000 characters and a space at each end make 2002,
    // which is refused although the trimmed text would fit.
    await(ai.generate(QStringLiteral(" ") + QString(2000, QChar(u'字')) + QStringLiteral(" ")));
    EXPECT_EQ(ai.error(), text);
    // An ideographic space and a tab count as blank too, so this is refused as empty input with
    // the same message.
    await(ai.generate(QStringLiteral(" \u3000\t")));
    EXPECT_EQ(ai.error(), text);
    // Neither refused text may reach the provider. The next call, with exactly 2000 characters, is
    // the first to send a request.
    EXPECT_TRUE(server.requests.isEmpty());
    await(ai.generate(QString(2000, QChar(u'字'))));
    EXPECT_EQ(server.requests.size(), 1);
}

// An answer asked for before midnight and arriving after it is refused.
TEST_F(AiTaskControllerTest, OwnKeyAnswerAfterLocalMidnightIsRefused)
{
    deviceClock.set(local("2026-09-30", "23:59:58"));
    AiTaskController& ai = build(true);
    // Five seconds pass while the server holds the request, so 23:59:58 on 30 September becomes
    // 00:00:03 on 1 October before the answer is read.
    beforeAnswer = [this] { deviceClock.advance(5'000); };
    await(ai.generate(QStringLiteral("明天交报告")));
    EXPECT_EQ(ai.error(), QStringLiteral("日期或设备时区已变化，请重新生成草稿。"));
    EXPECT_FALSE(ai.proposal());
    // A refused answer must still end the turn, or the controller would stay busy.
    EXPECT_FALSE(ai.busy());
}

TEST_F(AiTaskControllerTest, ShownProposalExpiresAtMidnightAndOnAnOffsetChange)
{
    // Berlin is used because its clocks go back on 25 October 2026. The zone is replaced before
    // local() and build() make use of it.
    zone = std::make_unique<FixedDeviceZone>("Europe/Berlin");
    deviceClock.set(local("2026-10-24", "23:00:00"));
    answer = draftAnswer(QStringLiteral("\"2026-10-26T09:00\""));
    AiTaskController& ai = build(true);
    await(ai.generate(QStringLiteral("后天九点交报告")));
    ASSERT_TRUE(ai.proposal());
    const AiProposalRef shown = ai.proposal();
    EXPECT_EQ(ai.validateRequest(shown), std::nullopt);
    // The draft is recognised by its address, not by its contents, which is why an equal copy is
    // turned away below.
    EXPECT_EQ(ai.validateDraft(&*shown->draft), std::nullopt);
    AiTaskDraft copy = *shown->draft;
    EXPECT_EQ(ai.validateDraft(&copy), kExpiredDraft); // not the shown draft itself

    // The first millisecond of the new date is enough to expire both the request and the draft.
    deviceClock.set(local("2026-10-25", "00:00:00"));
    EXPECT_EQ(ai.validateRequest(shown), kExpiredRequest);
    EXPECT_EQ(ai.validateDraft(&*shown->draft), kExpiredDraft);

    // Shown just after midnight, then the clocks go back an hour on the same date.
    await(ai.generate(QStringLiteral("明天九点交报告")));
    ASSERT_TRUE(ai.proposal());
    EXPECT_EQ(ai.validateRequest(ai.proposal()), std::nullopt);
    // Elapsed time is added because 02:01 occurs twice that night. 01:59 summer time is 23:59 UTC,
    // and 62 minutes later it is 01:01 UTC, just past the change at 01:00 UTC. The date is still
    // the 25th, so only the offset, from +2 to +1 hours, can expire the proposal.
    deviceClock.set(local("2026-10-25", "01:59:00") + 3'600'000 + 2 * 60'000); // 02:01 CET
    EXPECT_EQ(ai.validateRequest(ai.proposal()), kExpiredRequest);

    // Listening starts only now, so the count covers refreshClock() alone and leaves out the
    // signals of the earlier turns.
    int notified = 0;
    QObject::connect(&ai, &AiTaskController::changed, [&notified] { ++notified; });
    ai.refreshClock();
    EXPECT_EQ(notified, 1);
}

TEST_F(AiTaskControllerTest, CourseTaskNeedsNoClicksBeforeTheOffset)
{
    scheduleMath();
    // Sunday 22:00 in the semester's Shanghai, already Monday 03:00 on this device in Auckland.
    zone = std::make_unique<FixedDeviceZone>("Pacific/Auckland");
    // The device and the semester are on different dates at this moment, so the two would not
    // agree on which week is next.
    deviceClock.set(QDateTime(QDate(2026, 9, 20), QTime(22, 0), QTimeZone("Asia/Shanghai")).toMSecsSinceEpoch());
    answer = courseAnswer();
    AiTaskController& ai = build(true);
    await(ai.generate(kTaskInput));
    ASSERT_TRUE(ai.proposal() && ai.proposal()->courseTask) << ai.error().value_or(QString()).toStdString();
    // With a single matching course and a resolved session, the choice is already made without the
    // user picking anything.
    ASSERT_EQ(ai.courseMatches().size(), 1);
    ASSERT_TRUE(ai.resolution());
    // In Shanghai it is still Sunday the 20th, so next week begins on Monday the 21st. Counted
    // from the device's own date, already the 21st, it would begin on the 28th.
    EXPECT_EQ(ai.resolution()->weekStart, "2026-09-21");
    ASSERT_TRUE(ai.selectedSessionId());
    const CourseSession& monday = liveSession("2026-09-21");
    EXPECT_EQ(*ai.selectedSessionId(), monday.id());

    // The provider left the offset open, so drafting without a number has to be refused instead of
    // assuming one.
    ai.prepareCourseDraft(std::nullopt);
    EXPECT_EQ(ai.error(), QStringLiteral("请明确填写上课前多少分钟作为任务截止时间。"));
    ai.prepareCourseDraft(30);
    ASSERT_TRUE(ai.proposal()->draft);
    EXPECT_EQ(ai.proposal()->message, QStringLiteral("已根据本机实际课次生成关联任务，请核对任务时间及提醒设置。"));
    // The due time is worked out from the stored session: 30 minutes, or 1,800,000 ms, before its
    // start.
    EXPECT_EQ(ai.proposal()->draft->dueLocal, monday.start() - 30 * 60'000);
    EXPECT_EQ(ai.validateDraft(&*ai.proposal()->draft), std::nullopt);
    const AiProposalRef drafted = ai.proposal();

    // Asking again drops the draft and returns to the course choice.
    ai.refreshCourses();
    EXPECT_FALSE(ai.proposal()->draft);
    // The proposal is replaced, not edited in place, so a reference kept from before no longer
    // equals the current one.
    EXPECT_NE(ai.proposal(), drafted);
}

TEST_F(AiTaskControllerTest, CourseNotFoundNamesTheQuery)
{
    scheduleMath();
    deviceClock.set(QDateTime(QDate(2026, 9, 20), QTime(22, 0), QTimeZone("Asia/Shanghai")).toMSecsSinceEpoch());
    // The input still speaks of 高等数学, so the name in the error can only come from the provider's
    // query.
    answer = courseAnswer(QStringLiteral("大学物理"));
    AiTaskController& ai = build(true);
    await(ai.generate(kTaskInput));
    EXPECT_EQ(ai.error(), QStringLiteral("当前空间没有找到“大学物理”的未归档课程。请检查课程名称或编号。"));
    EXPECT_TRUE(ai.courseMatches().isEmpty());
}

TEST_F(AiTaskControllerTest, BatchSourcesMustBeExcerptsOfTheInput)
{
    deviceClock.set(local("2026-09-30", "10:00:00"));
    answer = QStringLiteral(R"({"kind":"task_batch","message":"","items":[{"source":"明天下午3点阅读论文","task":{"title":"阅读论文","notes":"","category":"study","start_local":null,"end_local":null,"due_local":null},"clarification":""},{"source":"周五交报告","task":{"title":"交报告","notes":"","category":"study","start_local":null,"end_local":null,"due_local":null},"clarification":""}]})");
    AiTaskController& ai = build(true);
    // The second source, 周五交报告, is not a run of this input, which says 周五前交报告. One such item
    // rejects the whole batch, although the first source matches.
    await(ai.generate(QStringLiteral("明天下午3点阅读论文；周五前交报告")));
    EXPECT_EQ(ai.error(), QStringLiteral("AI 草稿的来源片段未能对应输入原文，未保存任何任务。请重新生成。"));
    EXPECT_FALSE(ai.proposal());
    // The same answer is accepted once both sources occur word for word in the input.
    await(ai.generate(QStringLiteral("明天下午3点阅读论文；周五交报告")));
    EXPECT_TRUE(ai.proposal() && ai.proposal()->batch);
}

TEST_F(AiTaskControllerTest, FinishOnlyForTheCurrentProposal)
{
    deviceClock.set(local("2026-09-30", "10:00:00"));
    AiTaskController& ai = build(true);
    await(ai.generate(QStringLiteral("交报告")));
    const AiProposalRef earlier = ai.proposal();
    // The same text and the same answer still make a new proposal, so identity and not content
    // decides which one is current.
    await(ai.generate(QStringLiteral("交报告")));
    const AiProposalRef later = ai.proposal();
    ASSERT_NE(earlier, later);
    const VeloTask task(QStringLiteral("t1"), QStringLiteral("交报告"), QString(), TaskCategory::study, TaskStatus::todo,
                        std::nullopt, std::nullopt, std::nullopt, 1, 1, std::nullopt, kUser, std::nullopt, 1);
    // Tasks saved for an earlier proposal must not close the one now on screen.
    EXPECT_FALSE(ai.finishTasks(earlier, {task}, false));
    EXPECT_EQ(ai.proposal(), later);
    // An empty list saves nothing and is refused. The proposal stays current, so the next call can
    // still finish it.
    EXPECT_FALSE(ai.finishTasks(later, {}, false));
    EXPECT_TRUE(ai.finishTasks(later, {task}, true));
    EXPECT_FALSE(ai.proposal());
    ASSERT_TRUE(ai.savedTasks());
    EXPECT_EQ(ai.savedTasks()->size(), 1);
    // The last argument of finishTasks() comes back here, telling a saved batch from a single
    // task.
    EXPECT_TRUE(ai.savedBatch());
}

TEST_F(AiTaskControllerTest, OwnKeyWithoutKey)
{
    deviceClock.set(local("2026-09-30", "10:00:00"));
    SecureSponsoredAiStore store(keychain, *zone, kScope);
    // Only the mode is stored. build(false) then adds no key, which gives own-key mode with
    // nothing to send.
    keychain.items.insert(store.key() + QStringLiteral(".mode"), QStringLiteral("ownKey"));
    AiTaskController& ai = build(false);
    EXPECT_FALSE(ai.hasKey());
    EXPECT_FALSE(ai.canGenerate());
    await(ai.generate(QStringLiteral("交报告")));
    EXPECT_EQ(ai.error(), QStringLiteral("请先在 AI 设置中保存 API Key。"));
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(AiTaskControllerTest, UnreadableSecureStore)
{
    deviceClock.set(local("2026-09-30", "10:00:00"));
    // build() cannot be used here because it expects ready() to be true, so the same parts are put
    // together by hand over a keychain whose reads fail.
    keychain.failReads = true;
    start();
    SecureSponsoredAiStore store(keychain, *zone, kScope);
    gateway = std::make_unique<DeepSeekTaskGateway>(*zone, server.origin());
    sponsored = std::make_unique<SponsoredAiController>(&relay, store, *zone, uuids, timers);
    AiTaskController ai(*controller, *gateway, SecureAiKeyStore(keychain, kScope), *sponsored, deviceClock, *zone);
    await(ai.initialize());
    EXPECT_FALSE(ai.ready());
    // Loading has to end on failure as well, so that the error is shown and not an endless wait.
    EXPECT_FALSE(ai.loading());
    EXPECT_EQ(ai.error(), QStringLiteral("无法读取系统安全存储，请重新打开 AI 页面或在「AI 设置」中检查配置。"));
}

// A waiting relay result goes only to the same text, once.
TEST_F(AiTaskControllerTest, SponsoredResultIsConsumedOnceForTheSameText)
{
    deviceClock.set(local("2026-09-30", "10:00:00"));
    AiTaskController& ai = build(false);
    ASSERT_TRUE(ai.canGenerate());
    relay.answers.push_back(result(QStringLiteral("succeeded")));
    // This keychain item records an unfinished sponsored request. It is followed through the test
    // because it may go only when the result has been handed over or discarded.
    const QString pendingItem = sponsored->store().key() + QStringLiteral(".pending");
    // The first turn is taken over at once.
    await(ai.generate(QStringLiteral("明天交报告")));
    ASSERT_TRUE(ai.proposal());
    EXPECT_EQ(ai.info(), QStringLiteral("已取回生成结果，请核对后保存。有效回复计入 1 次使用；本机核对、查询、修改和保存不会再扣次。"));
    EXPECT_FALSE(keychain.items.contains(pendingItem));

    // The next one is still running when the turn ends; its result then waits for the same text.
    ai.clear();
    // With no polls allowed, the turn ends on the pending answer, and the succeeded one stays
    // queued until checkSponsoredResult() asks for it.
    sponsored->maxPolls = 0;
    relay.answers.push_back(result(QStringLiteral("pending")));
    relay.answers.push_back(result(QStringLiteral("succeeded")));
    await(ai.generate(QStringLiteral("周六交作业")));
    EXPECT_TRUE(sponsored->pending());
    EXPECT_FALSE(sponsored->hasResult());
    // The lookup succeeds, but the text differs from the one sent, so the result is held back and
    // its keychain item stays.
    await(ai.checkSponsoredResult(QStringLiteral("别的描述")));
    EXPECT_TRUE(sponsored->hasResult());
    EXPECT_EQ(ai.info(), QStringLiteral("已取回上次结果。请重新输入当时的完整描述，再点击「读取已生成结果」；不会再次生成或扣次。也可清除已取回结果。"));
    EXPECT_FALSE(ai.proposal());
    EXPECT_TRUE(keychain.items.contains(pendingItem));
    // The counts are taken before the matching call, so the comparison below shows that handing
    // over a held result neither submits nor looks up anything.
    const int submits = relay.submits.size();
    const int lookups = relay.lookups.size();
    // Spaces around the text do not count when it is compared with the one sent.
    await(ai.generate(QStringLiteral(" 周六交作业 ")));
    EXPECT_TRUE(ai.proposal());
    EXPECT_FALSE(sponsored->pending());
    EXPECT_FALSE(keychain.items.contains(pendingItem));
    EXPECT_EQ(relay.submits.size(), submits);
    EXPECT_EQ(relay.lookups.size(), lookups);
}

TEST_F(AiTaskControllerTest, SponsoredResultAfterMidnightStaysUntilDiscarded)
{
    deviceClock.set(local("2026-09-30", "23:59:00"));
    AiTaskController& ai = build(false);
    relay.answers.push_back(result(QStringLiteral("pending")));
    sponsored->maxPolls = 0;
    await(ai.generate(QStringLiteral("明天交报告")));
    ASSERT_TRUE(sponsored->pending());

    // Two minutes pass, from 23:59 to 00:01. The text is the same, but 明天 would now mean another
    // day, so the result must not become a proposal.
    deviceClock.set(local("2026-10-01", "00:01:00"));
    relay.answers.push_back(result(QStringLiteral("succeeded")));
    await(ai.checkSponsoredResult(QStringLiteral("明天交报告")));
    EXPECT_EQ(ai.error(), QStringLiteral("日期或设备时区已变化，原结果不能用于保存。请清除已取回结果后重新描述；已完成生成仍计入次数。"));
    EXPECT_FALSE(ai.proposal());
    EXPECT_TRUE(sponsored->hasResult());

    // The result cannot be used and does not go away by itself. Discarding it clears both the
    // controller's state and the keychain item.
    await(ai.discardSponsoredResult());
    EXPECT_EQ(ai.info(), QStringLiteral("已清除取回结果。已完成生成仍计入使用次数；如需新方案，请重新明确发送。"));
    EXPECT_FALSE(sponsored->pending());
    EXPECT_FALSE(keychain.items.contains(sponsored->store().key() + QStringLiteral(".pending")));
}

// Ending the turn while the provider is still thinking aborts the exchange and drops its answer.
TEST_F(AiTaskControllerTest, ClearDuringGenerateDropsTheTurn)
{
    deviceClock.set(local("2026-09-30", "10:00:00"));
    AiTaskController& ai = build(true);
    ScriptedResponse slow = ok(completion(answer));
    // The headers are held back for three seconds, leaving ample time for clear() to run after 100
    // ms.
    slow.headerDelayMs = 3'000;
    server.handler = [slow](const ReceivedRequest&) { return slow; };
    QTimer::singleShot(100, &ai, [&ai] { ai.clear(); });
    QElapsedTimer watch;
    watch.start();
    await(ai.generate(QStringLiteral("交报告")));
    // The bound lies below the three-second delay, so it holds only if the turn ended without
    // waiting for the server.
    EXPECT_LT(watch.elapsed(), 2'500);
    EXPECT_FALSE(ai.busy());
    EXPECT_FALSE(ai.generating());
    EXPECT_FALSE(ai.proposal());
    // Ending a turn on purpose is not reported as an error.
    EXPECT_FALSE(ai.error());
    EXPECT_FALSE(gateway->running());
}

TEST_F(AiTaskControllerTest, OfflineSpaceHasNoRelay)
{
    deviceClock.set(local("2026-09-30", "10:00:00"));
    AiTaskController& ai = build(false, false);
    EXPECT_FALSE(ai.canGenerate());
    await(ai.generate(QStringLiteral("明天交报告")));
    EXPECT_EQ(sponsored->error(), QStringLiteral("赠送 AI 需要进入已登录的账号空间；仅本机空间可选择自带 API Key。"));
    // Without a relay the turn stops with a message and does not fall back to the provider.
    EXPECT_TRUE(server.requests.isEmpty());
}

} // namespace
