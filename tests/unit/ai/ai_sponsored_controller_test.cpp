/*
 * Tests the life of one sponsored AI request, from the record kept on the device to the result
 * handed over. The controller tests run SponsoredAiController against FakeRelay, a fake secure
 * store and timers that fire at once. They follow one rule through failures, cancelling and
 * restarts: a record is stored before anything is sent, and it blocks new requests until its
 * outcome is settled. The remaining tests take the layers below on their own: the checks
 * SponsoredAiPending makes on time, input and id, and the way SecureSponsoredAiStore guards and
 * orders access to its single record.
 */
#include "ai_relay_support.h"

#include "application/ai/secure_item_queue.h"
#include "application/ai/secure_sponsored_ai_store.h"
#include "application/ai/sponsored_ai_controller.h"
#include "application/ai/sponsored_ai_gateway.h"
#include "platform/errors.h"
#include "platform/json_value.h"
#include "platform/secure_store.h"
#include "platform/timer_source.h"
#include "support/async.h"
#include "support/fake_secure_store.h"
#include "support/fixed_device_zone.h"
#include "support/secret_service.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <variant>

using namespace velorin;
using namespace std::chrono_literals;

using namespace velorin::test;

namespace {

// The messages are compared as whole strings, so changing a wording in the controller means
// changing it here too.
const QString kStillRunning = QStringLiteral("本次请求仍在生成。请查询结果，不需要重新发送。");
const QString kUnconfirmed = QStringLiteral("无法确认本次请求是否已提交，请先查询结果；不会自动重新生成。");
const QString kPendingFirst = QStringLiteral("请先查询并处理上次请求结果，不会自动重复生成。");
const QString kStopped = QStringLiteral("已停止等待。生成可能仍在继续，请查询本次结果后再发送新请求。");
const QString kInput = QStringLiteral("明天交报告");

// Holds a controller over fakes that each test can script or break. The controller is declared
// last and so destroyed first, while the fakes it was built on still exist.
class SponsoredControllerTest : public ::testing::Test {
protected:
    SponsoredControllerTest()
    {
        controller = std::make_unique<SponsoredAiController>(&relay, SecureSponsoredAiStore(keychain, zone, QStringLiteral("space-1")),
                                                             zone, ids, timers);
    }

    // The name of the stored record, taken from the controller's own store so that tests can look
    // into the keychain or plant a record there.
    QString pendingItem() const { return controller->store().key() + QStringLiteral(".pending"); }

    // Initialised with the quota read.
    void ready()
    {
        // Reading the quota comes first because start() refuses while no quota is known. The
        // assertions stop this helper only, not the test that called it.
        test::await(controller->initialize());
        ASSERT_TRUE(controller->ready());
        ASSERT_TRUE(controller->canStart());
    }

    test::FixedDeviceZone zone{"Asia/Shanghai"};
    // A fixed instant with milliseconds, 14:05:12.345 at UTC+8, so that the stored local time can
    // be compared digit by digit.
    qint64 now = QDateTime(QDate(2026, 9, 30), QTime(14, 5, 12, 345), QTimeZone("Asia/Shanghai")).toMSecsSinceEpoch();
    test::FakeSecureStore keychain;
    test::SequentialUuids ids;
    RecordingTimerSource timers;
    FakeRelay relay;
    std::unique_ptr<SponsoredAiController> controller;
};

// Shows that polling ends by itself. The submit takes the first of the 26 answers and 25 look-ups
// take the rest, each after a 2000 ms timer, which makes 50 seconds of waiting in real use.
TEST_F(SponsoredControllerTest, RecordIsStoredBeforeSubmitAndPollingIsBounded)
{
    ready();
    bool storedWhenSent = false;
    // Looks into the keychain while the submit is under way. A check after start() could not tell
    // whether the record was written before or after sending.
    relay.onSubmit = [&] { storedWhenSent = keychain.items.contains(pendingItem()); };
    for (int i = 0; i < 26; ++i)
        relay.answers.push_back(result(QStringLiteral("pending")));
    test::await(controller->start(kInput, now));

    EXPECT_TRUE(storedWhenSent);
    ASSERT_EQ(relay.submits.size(), 1);
    EXPECT_EQ(relay.submittedInputs, QStringList{kInput});
    EXPECT_EQ(relay.lookups.size(), 25);
    EXPECT_EQ(timers.intervals, QList<std::chrono::milliseconds>(25, 2000ms));
    EXPECT_FALSE(controller->busy());
    // Running out of look-ups is not an error: the controller stops being busy, tells the user to
    // query later and keeps the record for that.
    EXPECT_EQ(controller->info(), kStillRunning);
    ASSERT_TRUE(controller->pending());
    const SponsoredAiPending stored = SponsoredAiPending::fromJson(keychain.items.value(pendingItem()), zone);
    EXPECT_EQ(stored, *controller->pending());
    EXPECT_EQ(stored.localTime, QStringLiteral("2026-09-30T14:05:12.345"));
    // UTC+8 in minutes: 8 × 60 = 480.
    EXPECT_EQ(stored.utcOffsetMinutes, 480);
    // White space around the input does not count, including the ideographic space U+3000.
    EXPECT_TRUE(stored.matchesInput(QStringLiteral(" 明天交报告\u3000")));
    // Pins the exact stored text, key order included. The record holds a digest of the input and
    // not the input itself.
    EXPECT_EQ(keychain.items.value(pendingItem()),
              QStringLiteral(R"({"id":"%1","local_time":"2026-09-30T14:05:12.345","utc_offset_minutes":480,"input_digest":"%2"})")
                  .arg(stored.id, SponsoredAiPending::digest(kInput)));
}

TEST_F(SponsoredControllerTest, FailedStoreWriteSendsNothing)
{
    ready();
    // Only writes fail at first and reads still work, so the controller reports the request as
    // unconfirmed but stays ready.
    keychain.failWrites = true;
    test::await(controller->start(kInput, now));
    EXPECT_TRUE(relay.submits.isEmpty());
    EXPECT_EQ(controller->error(), kUnconfirmed);
    EXPECT_FALSE(controller->busy());
    EXPECT_TRUE(controller->ready());

    // A store that cannot even be read back is not trusted for new requests.
    keychain.failReads = true;
    controller->cancel();
    auto other = std::make_unique<SponsoredAiController>(&relay, controller->store(), zone, ids, timers);
    // Reads work just long enough for initialize() to succeed. The following start() then meets a
    // store where both the write and the read fail, since failWrites is still set, and the
    // controller must stop being ready.
    keychain.failReads = false;
    test::await(other->initialize());
    keychain.failReads = true;
    test::await(other->start(kInput, now));
    EXPECT_EQ(other->error(), kUnconfirmed);
    EXPECT_FALSE(other->ready());
    // Once not ready, a further attempt must not reach the relay either.
    test::await(other->start(kInput, now));
    EXPECT_TRUE(relay.submits.isEmpty());
}

TEST_F(SponsoredControllerTest, SubmitFailureKeepsTheRecordAndNeverResubmits)
{
    ready();
    // Even an error that sounds final keeps the record when it comes from the submit; only a
    // look-up settles the request.
    relay.answers.push_back(QStringLiteral("quota_exhausted"));
    test::await(controller->start(kInput, now));
    EXPECT_EQ(controller->error(), SponsoredAiException::message(QStringLiteral("quota_exhausted")));
    ASSERT_TRUE(controller->pending());
    EXPECT_TRUE(keychain.items.contains(pendingItem()));

    // The same input again is refused on the device: the submit count stays at one.
    test::await(controller->start(kInput, now));
    EXPECT_EQ(controller->error(), kPendingFirst);
    EXPECT_EQ(relay.submits.size(), 1);

    relay.answers.push_back(result(QStringLiteral("succeeded")));
    test::await(controller->checkResult());
    EXPECT_EQ(relay.submits.size(), 1);
    // A single look-up in total also shows that start() did not begin polling after the failed
    // submit.
    EXPECT_EQ(relay.lookups.size(), 1);
    EXPECT_TRUE(controller->hasResult());
}

// Each status that ends a request must show its own text and remove the record from both the
// controller and the keychain.
TEST_F(SponsoredControllerTest, FinalStatusesForgetTheRecord)
{
    struct Case {
        const char* name;
        SponsoredAiResult answer;
        QString text;
    };
    // Two of the cases carry no code, so their text has to follow from the status alone.
    const std::vector<Case> cases{
        {"failed invalid proposal", result(QStringLiteral("failed"), QStringLiteral("invalid_proposal")),
         QStringLiteral("AI 回复未通过格式检查，本次未扣赠送次数。请调整描述后再发送。")},
        {"unknown without a code", result(QStringLiteral("unknown")),
         QStringLiteral("本次结果未能确认，未扣赠送次数；不会自动重新调用 AI。")},
        {"expired", result(QStringLiteral("expired"), QStringLiteral("result_expired")),
         QStringLiteral("本次结果已超过 1 小时保存期限。已完成的生成仍计入使用次数。")},
        {"failed without a code", result(QStringLiteral("failed")),
         QStringLiteral("赠送 AI 暂时无法完成请求，请核对额度或稍后查询结果；不会自动改用你的 API Key。")},
    };
    for (const Case& c : cases) {
        // One controller serves all rounds. This works only because each round leaves no record
        // behind: with one left over, initialize() would look it up instead of reading the quota.
        ready();
        // The submit takes the pending answer, and the first look-up takes the final one.
        relay.answers.push_back(result(QStringLiteral("pending")));
        relay.answers.push_back(c.answer);
        test::await(controller->start(kInput, now));
        EXPECT_EQ(controller->error(), c.text) << c.name;
        EXPECT_FALSE(controller->pending()) << c.name;
        EXPECT_FALSE(keychain.items.contains(pendingItem())) << c.name;
    }
}

// The relay knows nothing of the request: that is final, and the record goes.
TEST_F(SponsoredControllerTest, RequestNotFoundIsFinal)
{
    ready();
    // A network error leaves open whether the relay got the request, so the record must survive
    // it.
    relay.answers.push_back(QStringLiteral("network"));
    test::await(controller->start(kInput, now));
    ASSERT_TRUE(keychain.items.contains(pendingItem()));

    relay.answers.push_back(QStringLiteral("request_not_found"));
    test::await(controller->checkResult());
    EXPECT_EQ(controller->error(), SponsoredAiException::message(QStringLiteral("request_not_found")));
    EXPECT_FALSE(controller->pending());
    EXPECT_FALSE(keychain.items.contains(pendingItem()));

    // Any other relay error on a look-up leaves it as it was.
    relay.answers.push_back(QStringLiteral("network"));
    // Starting again is possible only because the record has just been dropped.
    test::await(controller->start(kInput, now));
    // Being rate limited says nothing about the request itself, so unlike request_not_found it
    // must not remove the record.
    relay.answers.push_back(QStringLiteral("rate_limited"));
    test::await(controller->checkResult());
    EXPECT_TRUE(controller->pending());
    EXPECT_TRUE(keychain.items.contains(pendingItem()));
}

// Cancelling ends the waiting, not the request: the record stays, and a later look-up can still
// bring the result.
TEST_F(SponsoredControllerTest, CancelDuringPollingKeepsTheRecord)
{
    ready();
    // Cancels from inside the third look-up, before its answer is returned. No answers are queued,
    // so the relay says pending each time and only the cancel can end the polling this early.
    relay.onLookup = [this] {
        if (relay.lookups.size() == 3)
            controller->cancel();
    };
    test::await(controller->start(kInput, now));
    EXPECT_FALSE(controller->busy());
    EXPECT_EQ(controller->info(), kStopped);
    EXPECT_EQ(relay.lookups.size(), 3);
    // The cancel has to reach the gateway as well. The test asks for at least one call and leaves
    // the exact number open.
    EXPECT_GE(relay.cancels, 1);
    EXPECT_TRUE(keychain.items.contains(pendingItem()));

    relay.onLookup = {};
    relay.answers.push_back(result(QStringLiteral("succeeded")));
    test::await(controller->checkResult());
    EXPECT_TRUE(controller->hasResult());
}

// Covers the handover: consumeResult removes the record first, then asks the first callback
// whether the result is still wanted, and only then passes it to the second.
TEST_F(SponsoredControllerTest, SucceededResultIsConsumedOnce)
{
    ready();
    relay.answers.push_back(result(QStringLiteral("succeeded")));
    test::await(controller->start(kInput, now));
    ASSERT_TRUE(controller->hasResult());

    // Abandoned between deleting the record and handing over: written back, nothing handed over.
    bool deleted = false;
    int handed = 0;
    const bool abandoned = test::await(controller->consumeResult(
        [&] {
            // Answers yes while the record exists and no from the first call that finds it gone.
            // This hits exactly the gap between deleting and handing over.
            if (!keychain.items.contains(pendingItem()))
                deleted = true;
            return !deleted;
        },
        [&](const SponsoredAiResult&) { ++handed; }));
    EXPECT_FALSE(abandoned);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(handed, 0);
    EXPECT_TRUE(controller->hasResult());
    // With the record back in the keychain, the result can still be fetched after a restart.
    EXPECT_TRUE(keychain.items.contains(pendingItem()));

    // An empty first callback means there is no condition, so the handover goes through.
    const bool consumed = test::await(controller->consumeResult({}, [&](const SponsoredAiResult& r) {
        ++handed;
        EXPECT_TRUE(r.proposal);
    }));
    EXPECT_TRUE(consumed);
    EXPECT_EQ(handed, 1);
    EXPECT_FALSE(controller->pending());
    EXPECT_FALSE(keychain.items.contains(pendingItem()));
    // With nothing left to consume the call returns false and the callback is not run, so the
    // count stays at one.
    EXPECT_FALSE(test::await(controller->consumeResult({}, [&](const SponsoredAiResult&) { ++handed; })));
    EXPECT_EQ(handed, 1);
}

// If the record cannot be removed, nothing may be handed over; otherwise the record left behind
// would offer the same result again later.
TEST_F(SponsoredControllerTest, FailedDeleteKeepsTheResultWaiting)
{
    ready();
    relay.answers.push_back(result(QStringLiteral("succeeded")));
    test::await(controller->start(kInput, now));
    keychain.failRemoves = true;
    int handed = 0;
    EXPECT_FALSE(test::await(controller->consumeResult({}, [&](const SponsoredAiResult&) { ++handed; })));
    EXPECT_EQ(handed, 0);
    EXPECT_EQ(controller->error(), QStringLiteral("结果已取回，但本机请求状态未能安全清除。请重试清除，不会重新生成。"));
    EXPECT_TRUE(controller->hasResult());
    keychain.failRemoves = false;
    // The retry uses the result already held, without asking the relay again, and its success also
    // clears the error.
    EXPECT_TRUE(test::await(controller->consumeResult({}, [&](const SponsoredAiResult&) { ++handed; })));
    EXPECT_FALSE(controller->error());
}

// Goes through the reasons for which start() refuses, each with its own text. initialize() is
// repeated after each change because the controller works with the quota it last read.
TEST_F(SponsoredControllerTest, StartRefusals)
{
    // A null gateway stands for a space without a signed-in account.
    SponsoredAiController offline(nullptr, controller->store(), zone, ids, timers);
    test::await(offline.initialize());
    test::await(offline.start(kInput, now));
    EXPECT_EQ(offline.error(), QStringLiteral("赠送 AI 需要进入已登录的账号空间；仅本机空间可选择自带 API Key。"));

    relay.currentQuota = quota(0);
    test::await(controller->initialize());
    test::await(controller->start(kInput, now));
    EXPECT_EQ(controller->error(), SponsoredAiException::message(QStringLiteral("quota_exhausted")));
    // Three requests remain here, so the refusal can only come from the account being disabled.
    relay.currentQuota = quota(3, false);
    test::await(controller->initialize());
    test::await(controller->start(kInput, now));
    EXPECT_EQ(controller->error(), SponsoredAiException::message(QStringLiteral("account_disabled")));
    // When the quota cannot be read, the quota from the earlier read must not be used in its
    // place.
    relay.quotaError = QStringLiteral("auth_required");
    test::await(controller->initialize());
    test::await(controller->start(kInput, now));
    EXPECT_EQ(controller->error(), QStringLiteral("请先刷新并核对赠送额度。"));
    EXPECT_TRUE(relay.submits.isEmpty());

    // The item exists but lacks the fields of a record. It must not be treated as no record, since
    // an earlier request may still be open.
    keychain.items.insert(pendingItem(), QStringLiteral("{}"));
    test::await(controller->initialize());
    EXPECT_EQ(controller->error(), QStringLiteral("无法安全读取上次 AI 请求状态，暂不发送新请求。请重新打开 AI 页面。"));
    test::await(controller->start(kInput, now));
    EXPECT_EQ(controller->error(), QStringLiteral("无法安全记录 AI 请求，暂不发送。"));
}

// After a restart, the stored request is settled first: initialize() asks the relay for its result
// under the stored id and leaves the quota alone.
TEST_F(SponsoredControllerTest, InitializeLooksAStoredRequestUpInsteadOfReadingTheQuota)
{
    const SponsoredAiPending stored = SponsoredAiPending::create(kInput, now, zone, ids);
    keychain.items.insert(pendingItem(), stored.toJson());
    relay.answers.push_back(result(QStringLiteral("succeeded")));
    test::await(controller->initialize());
    EXPECT_EQ(relay.lookups, QStringList{stored.id});
    EXPECT_EQ(relay.quotaReads, 0);
    EXPECT_TRUE(controller->hasResult());

    // Not connecting: nothing goes to the relay.
    relay.lookups.clear();
    test::await(controller->initialize(false));
    EXPECT_TRUE(relay.lookups.isEmpty());
    EXPECT_TRUE(controller->ready());
    // The record is still loaded from the keychain, so the controller knows about the open request
    // even without connecting.
    EXPECT_EQ(controller->pending(), stored);
}

// Checks when a stored request still fits the present. The clock matches only on the same local
// date with the same UTC offset, and the input must be equal apart from surrounding white space.
TEST(SponsoredPending, ClockAndInput)
{
    const test::FixedDeviceZone berlin("Europe/Berlin");
    test::SequentialUuids ids;
    const qint64 late = QDateTime(QDate(2026, 10, 24), QTime(23, 59), QTimeZone("Europe/Berlin")).toMSecsSinceEpoch();
    const SponsoredAiPending pending = SponsoredAiPending::create(QStringLiteral("明天交报告"), late, berlin, ids);
    EXPECT_TRUE(SponsoredAiPending::validId(pending.id));
    // Berlin is still on summer time on 24 October, so the offset is 2 × 60 = 120.
    EXPECT_EQ(pending.utcOffsetMinutes, 120);
    // 30 seconds after 23:59 is the same date; 60 seconds after is 00:00 on the 25th.
    EXPECT_TRUE(pending.matchesClock(late + 30'000, berlin));
    EXPECT_FALSE(pending.matchesClock(late + 60'000, berlin)); // midnight
    // 2026-10-25 02:59 CEST is followed by 02:00 CET: same date, another offset.
    const qint64 beforeChange = QDateTime(QDate(2026, 10, 25), QTime(0, 30), QTimeZone("Europe/Berlin")).toMSecsSinceEpoch();
    const SponsoredAiPending night = SponsoredAiPending::create(QStringLiteral("x"), beforeChange, berlin, ids);
    // From 00:30 CEST, two hours less a millisecond leads to 02:29:59.999 CEST, still at offset
    // 120. Three hours lead to 02:30 CET, after the clocks went back, where the offset is 60.
    EXPECT_TRUE(night.matchesClock(beforeChange + 2 * 3'600'000 - 1, berlin));
    EXPECT_FALSE(night.matchesClock(beforeChange + 3 * 3'600'000, berlin));
    // Another device zone on the same date.
    EXPECT_FALSE(pending.matchesClock(late, test::FixedDeviceZone("Europe/London")));

    EXPECT_TRUE(pending.matchesInput(QStringLiteral("\t明天交报告 ")));
    EXPECT_FALSE(pending.matchesInput(QStringLiteral("明天交报告。")));

    // Upper case is accepted. The rejected ids have version digit 0 instead of 4, variant digit 7
    // instead of 8, 9, a or b, and surrounding braces.
    EXPECT_TRUE(SponsoredAiPending::validId(QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301")));
    EXPECT_FALSE(SponsoredAiPending::validId(QStringLiteral("3f2504e0-4f89-01d3-9a0c-0305e82c3301")));
    EXPECT_FALSE(SponsoredAiPending::validId(QStringLiteral("3f2504e0-4f89-41d3-7a0c-0305e82c3301")));
    EXPECT_FALSE(SponsoredAiPending::validId(QStringLiteral("{3f2504e0-4f89-41d3-9a0c-0305e82c3301}")));

    const test::FixedDeviceZone shanghai("Asia/Shanghai");
    // Fractions of a second are optional and may have six digits but not seven. A date that does
    // not exist and a trailing Z are refused too.
    EXPECT_TRUE(SponsoredAiPending::validLocalTime(QStringLiteral("2026-09-30T14:05:12.345678"), shanghai));
    EXPECT_TRUE(SponsoredAiPending::validLocalTime(QStringLiteral("2026-09-30T14:05:12"), shanghai));
    EXPECT_FALSE(SponsoredAiPending::validLocalTime(QStringLiteral("2026-09-30T14:05:12.1234567"), shanghai));
    EXPECT_FALSE(SponsoredAiPending::validLocalTime(QStringLiteral("2026-02-30T14:05:12"), shanghai));
    EXPECT_FALSE(SponsoredAiPending::validLocalTime(QStringLiteral("2026-09-30T14:05:12Z"), shanghai));
    // On 29 March 2026 Berlin clocks jump from 02:00 to 03:00, so 02:30 never occurs there. The
    // check therefore needs the zone as well as the text.
    EXPECT_FALSE(SponsoredAiPending::validLocalTime(QStringLiteral("2026-03-29T02:30:00"), berlin));
}

// The store holds one record per scope: writing the same record again is fine, writing another one
// over it is refused, and clearing works only with the id of the stored record.
TEST(SponsoredStore, RecordRules)
{
    test::FakeSecureStore keychain;
    const test::FixedDeviceZone zone("Asia/Shanghai");
    test::SequentialUuids ids;
    SecureSponsoredAiStore store(keychain, zone, QStringLiteral("offline"));
    // The scope name appears in the key only as its SHA-256 in hex, so the name itself is not
    // readable in the keychain.
    EXPECT_EQ(store.key(), QStringLiteral("velorin.ai.sponsored.v1.") + QString::fromLatin1(QCryptographicHash::hash("offline", QCryptographicHash::Sha256).toHex()));
    const SponsoredAiPending first = SponsoredAiPending::create(QStringLiteral("a"), 1'790'000'000'000, zone, ids);
    const SponsoredAiPending second = SponsoredAiPending::create(QStringLiteral("b"), 1'790'000'000'000, zone, ids);
    test::await(store.writePending(first));
    test::await(store.writePending(first));
    try {
        test::await(store.writePending(second));
        ADD_FAILURE() << "another request's record was replaced";
    } catch (const StateError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("An earlier request must be reconciled first."));
    }
    // Clearing with a foreign id is no error and changes nothing, so a late clear cannot remove
    // another request's record.
    test::await(store.clearPending(second.id));
    EXPECT_EQ(test::await(store.readPending()), first);
    test::await(store.clearPending(first.id));
    EXPECT_EQ(test::await(store.readPending()), std::nullopt);

    // A malformed record makes every operation fail, and stays as it is.
    const QString item = store.key() + QStringLiteral(".pending");
    // Four ways to be malformed: no fields, no JSON, an offset of 900 where the record had 480,
    // and an extra member. For the last, the closing brace is cut off and put back after the new
    // member.
    for (const QString& bad : QStringList{QStringLiteral("{}"), QStringLiteral("not json"),
                               first.toJson().replace(QStringLiteral("480"), QStringLiteral("900")),
                               QString(first.toJson().left(first.toJson().size() - 1) + QStringLiteral(",\"x\":1}"))}) {
        // Put in directly under the store's key, since the store itself would not write such text.
        keychain.items.insert(item, bad);
        EXPECT_THROW(test::await(store.readPending()), FormatError);
        EXPECT_THROW(test::await(store.writePending(first)), FormatError);
        EXPECT_THROW(test::await(store.clearPending(first.id)), FormatError);
        EXPECT_EQ(keychain.items.value(item), bad);
    }
}

// Operations of two stores of one scope run strictly in call order, a failure passing to its own
// caller only.
TEST(SponsoredStore, OperationsOfOneScopeRunInCallOrder)
{
    // A store whose answers come back on later turns of the event loop.
    class SlowStore final : public SecureStore {
    public:
        QCoro::Task<std::optional<QString>> read(QString key) override
        {
            log.append(QStringLiteral("read"));
            co_await test::waitMs(5);
            co_return items.contains(key) ? std::optional(items.value(key)) : std::nullopt;
        }
        QCoro::Task<> write(QString key, QString value) override
        {
            log.append(QStringLiteral("write"));
            co_await test::waitMs(5);
            items.insert(key, value);
        }
        QCoro::Task<> remove(QString key) override
        {
            log.append(QStringLiteral("remove"));
            // Shorter than the other waits, so a remove that did not queue would overtake the
            // writes.
            co_await test::waitMs(1);
            items.remove(key);
        }
        QHash<QString, QString> items;
        QStringList log;
    } keychain;
    const test::FixedDeviceZone zone("Asia/Shanghai");
    test::SequentialUuids ids;
    SecureSponsoredAiStore one(keychain, zone, QStringLiteral("space-9"));
    // A second object with the same scope shares the key, so the ordering has to hold across
    // stores and not just within one.
    SecureSponsoredAiStore two(keychain, zone, QStringLiteral("space-9"));
    const SponsoredAiPending first = SponsoredAiPending::create(QStringLiteral("a"), 1'790'000'000'000, zone, ids);
    const SponsoredAiPending second = SponsoredAiPending::create(QStringLiteral("b"), 1'790'000'000'000, zone, ids);

    QStringList finished;
    // Notes the name of each operation as it ends, with a refusal marked. The closure has to
    // outlive the four tasks, because a coroutine lambda reaches its captures through the closure
    // object.
    auto track = [&finished](QCoro::Task<> task, QString name) -> QCoro::Task<> {
        try {
            co_await std::move(task);
            finished.append(name);
        } catch (const StateError&) {
            finished.append(name + QStringLiteral(" refused"));
        }
    };
    // QCoro tasks start running when called, so these four lines fix the order in which the
    // operations queue up.
    auto a = track(one.writePending(first), QStringLiteral("write first"));
    auto b = track(two.writePending(second), QStringLiteral("write second"));
    auto c = track(two.clearPending(first.id), QStringLiteral("clear first"));
    auto d = track(one.writePending(second), QStringLiteral("write second again"));
    // The last operation is awaited first, so the order in finished comes from the queue and not
    // from the order of awaiting.
    test::await(std::move(d));
    test::await(std::move(a));
    test::await(std::move(b));
    test::await(std::move(c));
    EXPECT_EQ(finished, (QStringList{QStringLiteral("write first"), QStringLiteral("write second refused"),
                                     QStringLiteral("clear first"), QStringLiteral("write second again")}));
    // Read in groups: the first write reads and writes, the refused one only reads, the clear
    // reads and removes, and the last write reads and writes.
    EXPECT_EQ(keychain.log, (QStringList{"read", "write", "read", "read", "remove", "read", "write"}));
    EXPECT_EQ(SponsoredAiPending::fromJson(keychain.items.value(one.key() + QStringLiteral(".pending")), zone), second);
    // No key may stay marked busy once its operations are done, including the one that failed.
    EXPECT_EQ(SecureItemQueue::busyKeys(), 0);
}

// The record in the real Secret Service: written, read back and cleared, never in a file.
TEST(SponsoredStore, KeepsTheRecordInTheSecretService)
{
    // A non-empty string is the reason why no service could be had; the test is then skipped
    // rather than failed.
    const QString why = test::ensureSecretService();
    if (!why.isEmpty())
        GTEST_SKIP() << "no Secret Service: " << why.toStdString();
    KeychainSecureStore keychain;
    const test::FixedDeviceZone zone("Asia/Shanghai");
    test::SequentialUuids ids;
    // A random scope gives this run a key of its own, so records in a real keychain or left by
    // other runs do not get in the way.
    SecureSponsoredAiStore store(keychain, zone, QUuid::createUuid().toString());
    const SponsoredAiPending pending = SponsoredAiPending::create(QStringLiteral("a"), 1'790'000'000'000, zone, ids);
    test::await(store.writePending(pending));
    EXPECT_EQ(test::await(store.readPending()), pending);
    test::await(store.clearPending(pending.id));
    EXPECT_EQ(test::await(store.readPending()), std::nullopt);
}

} // namespace
