/*
 * Exercises the controller that keeps the current input and the recently sent texts in a secure
 * store. Edits and sends change an in-memory snapshot, and a delayed write, a flush or the
 * controller's destruction then encodes it as one JSON item. The fixture runs over a fake store,
 * clock and timers, so time moves only by explicit advances and the stored text can be inspected
 * directly. initialize() is awaited before other calls, except where sends made before the load
 * are the subject. One test uses the real Secret Service, and the last covers joining a request
 * with follow-up text.
 */
#include "application/ai/ai_input_controller.h"
#include "platform/errors.h"
#include "platform/secure_store.h"
#include "support/secret_service.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_secure_store.h"
#include "support/manual_timer_source.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

using namespace velorin;
using namespace std::chrono_literals;

namespace {

const QString kLoadFailed = QStringLiteral("无法读取本机最近输入；当前内容仍可使用，但暂未保存。请重试读取。");
const QString kSaveFailed = QStringLiteral("本机最近输入暂未保存；当前内容仍可使用，请稍后重试。");

// 2026-09-14T08:05:00.000Z
constexpr qint64 kSent = 1789373100000LL;

// Holds one controller at a time over a store that outlives it, so a test can replace the
// controller and see what the next one loads.
class AiInputHistoryTest : public ::testing::Test {
protected:
    AiInputHistoryTest() { make(); }

    // Replaces the controller but keeps the store contents, like a new visit. The scope must stay
    // equal to the one hashed in item(), or stored() would look under another key.
    void make() { input = std::make_unique<AiInputController>(SecureAiInputStore(keychain, QStringLiteral("space-1")), clock, timers); }

    // Rebuilds the storage key independently of the store class: a versioned prefix followed by
    // the SHA-256 of the scope in hex. A change to the key format therefore fails here instead of
    // silently orphaning saved input.
    QString item() const
    {
        return QStringLiteral("velorin.ai.input.v1.")
               + QString::fromLatin1(QCryptographicHash::hash("space-1", QCryptographicHash::Sha256).toHex());
    }
    AiInputSnapshot stored() const { return AiInputSnapshot::decode(keychain.items.value(item())); }
    QStringList texts(const AiInputSnapshot& snapshot) const
    {
        QStringList out;
        for (const AiInputEntry& entry : snapshot.history())
            out.append(entry.text());
        return out;
    }
    // Runs several rounds of events because finishing one queued step may queue another. It does
    // not move the manual timers, so no delayed write becomes due here.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Advancing before recording gives each text its own time: the first send is stamped kSent +
    // 1000, the second kSent + 2000.
    void send(const QString& text)
    {
        clock.advance(1'000);
        input->recordSent(text);
    }

    // The store, clock and timers must stay declared above the controller. Members are destroyed
    // in reverse order, and the controller may still write its pending input while it is being
    // destroyed.
    test::FakeSecureStore keychain;
    test::FakeClock clock{kSent};
    test::ManualTimerSource timers;
    std::unique_ptr<AiInputController> input;
};

TEST_F(AiInputHistoryTest, TypingWritesOnce400MsAfterTheLastKey)
{
    test::await(input->initialize());
    // Edits fall at 0, 300, 600 and 900 ms. Each one restarts the 400 ms wait, so nothing is
    // written by 1200 ms and the single write comes at 1300 ms.
    for (const char* text : {"明", "明天", "明天交", "明天交报告"}) {
        input->edit(QString::fromUtf8(text));
        timers.advance(300ms);
        settle();
    }
    EXPECT_EQ(keychain.writes, 0);
    timers.advance(100ms);
    settle();
    EXPECT_EQ(keychain.writes, 1);
    EXPECT_EQ(stored().input(), QStringLiteral("明天交报告"));
    // Comparing the raw text pins the key order and compact form of the stored JSON, which a
    // decode round trip would not notice.
    EXPECT_EQ(keychain.items.value(item()), QStringLiteral(R"({"schema":1,"input":"明天交报告","history":[]})"));
}

TEST_F(AiInputHistoryTest, HistoryKeepsTenDistinctTextsNewestFirst)
{
    test::await(input->initialize());
    send(QStringLiteral("第一条"));
    send(QStringLiteral("第二条"));
    // The spaces are trimmed before comparison, so this repeats the first text. It moves to the
    // front with the time of the third send instead of adding an entry.
    send(QStringLiteral(" 第一条 "));
    test::await(input->flush());
    EXPECT_EQ(texts(stored()), (QStringList{QStringLiteral("第一条"), QStringLiteral("第二条")}));
    EXPECT_EQ(stored().history().front().sentAt(), kSent + 3'000);
    // Nine more texts make eleven distinct ones. The second text is the one dropped, because the
    // first was sent again after it.
    for (int i = 3; i <= 11; ++i)
        send(QStringLiteral("第%1条").arg(i));
    test::await(input->flush());
    const QStringList kept = texts(stored());
    EXPECT_EQ(kept.size(), 10);
    EXPECT_EQ(kept.front(), QStringLiteral("第11条"));
    EXPECT_FALSE(kept.contains(QStringLiteral("第二条")));
    // The twelve sends fall between 08:05:01 and 08:05:12, so all ten kept entries share this
    // prefix up to the minute.
    EXPECT_EQ(keychain.items.value(item()).count(QStringLiteral("\"sent_at\":\"2026-09-14T08:05:")), 10);

    input->deleteEntry(stored().history().front());
    test::await(input->flush());
    EXPECT_EQ(texts(stored()).front(), QStringLiteral("第10条"));
}

TEST_F(AiInputHistoryTest, EmptyInputAndHistoryDeleteTheItem)
{
    test::await(input->initialize());
    input->edit(QStringLiteral("草稿"));
    send(QStringLiteral("已发送"));
    test::await(input->flush());
    ASSERT_TRUE(keychain.items.contains(item()));
    // Both parts have to be cleared: the item is removed only once neither a draft nor any history
    // is left to keep.
    input->clearCurrent();
    input->clearHistory();
    test::await(input->flush());
    EXPECT_FALSE(keychain.items.contains(item()));
}

TEST_F(AiInputHistoryTest, BadStoredValuesFailToLoadAndStayUntouched)
{
    const QString entry = QStringLiteral(R"({"text":"a","sent_at":"2026-09-14T08:05:00.000Z"})");
    QStringList eleven;
    for (int i = 0; i < 11; ++i)
        eleven.append(QStringLiteral(R"({"text":"t%1","sent_at":"2026-09-14T08:05:00.000Z"})").arg(i));
    // Each value breaks one rule of the format, among them an unknown key, a schema written as
    // 1.0, eleven entries, a repeated text, a time without Z or with microseconds, an untrimmed
    // text and a draft one character over 2000.
    const QStringList bad{
        QStringLiteral(R"({"schema":1,"input":"","history":[],"x":1})"),
        QStringLiteral(R"({"schema":2,"input":"","history":[]})"),
        QStringLiteral(R"({"schema":1.0,"input":"","history":[]})"),
        QStringLiteral(R"({"schema":1,"input":"","history":[%1]})").arg(eleven.join(',')),
        QStringLiteral(R"({"schema":1,"input":"","history":[%1,%1]})").arg(entry),
        QStringLiteral(R"({"schema":1,"input":"","history":[{"text":"a","sent_at":"2026-09-14T08:05:00.000"}]})"),
        QStringLiteral(R"({"schema":1,"input":"","history":[{"text":"a","sent_at":"2026-09-14T08:05:00.000000Z"}]})"),
        QStringLiteral(R"({"schema":1,"input":"","history":[{"text":" a","sent_at":"2026-09-14T08:05:00.000Z"}]})"),
        QStringLiteral(R"({"schema":1,"input":"%1","history":[]})").arg(QString(2001, 'x')),
        QStringLiteral("not json"),
    };
    for (const QString& value : bad) {
        // The value is put in place before make(), so the new controller finds it when it loads.
        keychain.items.insert(item(), value);
        make();
        test::await(input->initialize());
        EXPECT_TRUE(input->loadFailed()) << qPrintable(value.left(80));
        EXPECT_EQ(input->message(), kLoadFailed);
        // After a failed load, neither the delayed write nor an explicit flush may replace the
        // stored value, since that would destroy data that could not be read. One second is well
        // past the 400 ms delay.
        input->edit(QStringLiteral("新的输入"));
        timers.advance(1s);
        test::await(input->flush());
        EXPECT_EQ(keychain.items.value(item()), value);
    }
    EXPECT_THROW(AiInputSnapshot::decode(QString(140'001, ' ')), FormatError);
}

TEST_F(AiInputHistoryTest, TextsSentBeforeTheLoadMergeWithTheStoredHistory)
{
    AiInputSnapshot previous(QStringLiteral("旧草稿"), {AiInputEntry(QStringLiteral("旧一"), kSent),
                                                     AiInputEntry(QStringLiteral("共同"), kSent - 1),
                                                     AiInputEntry(QStringLiteral("旧二"), kSent - 2)});
    keychain.items.insert(item(), previous.encode());
    // These two sends come before the load, at kSent + 1000 and kSent + 2000. The merge keeps the
    // shared text once, at its new position, and places the older stored entries after it. The
    // stored draft survives because nothing was edited.
    send(QStringLiteral("共同"));
    send(QStringLiteral("新的"));
    test::await(input->initialize());
    EXPECT_EQ(texts(input->snapshot()),
              (QStringList{QStringLiteral("新的"), QStringLiteral("共同"), QStringLiteral("旧一"), QStringLiteral("旧二")}));
    EXPECT_EQ(input->snapshot().input(), QStringLiteral("旧草稿"));
    test::await(input->flush());
    EXPECT_EQ(stored(), input->snapshot());
}

TEST_F(AiInputHistoryTest, FailedWritesKeepTheirSentenceUntilTheLatestIsWritten)
{
    test::await(input->initialize());
    keychain.failWrites = true;
    input->edit(QStringLiteral("一"));
    test::await(input->flush());
    EXPECT_EQ(input->message(), kSaveFailed);
    keychain.failWrites = false;
    input->edit(QStringLiteral("一二"));
    test::await(input->flush());
    EXPECT_FALSE(input->message());
    EXPECT_EQ(stored().input(), QStringLiteral("一二"));

    keychain.failWrites = true;
    send(QStringLiteral("发出"));
    test::await(input->flush());
    input->edit(QStringLiteral("一二三"));
    test::await(input->flush());
    EXPECT_EQ(input->message(), kSaveFailed);
    keychain.failWrites = false;
    // No new edit precedes this flush: the failed changes are still pending, and one successful
    // write stores both the sent text and the latest draft.
    test::await(input->flush());
    EXPECT_FALSE(input->message());
    EXPECT_EQ(stored().input(), QStringLiteral("一二三"));
    EXPECT_EQ(texts(stored()), QStringList{QStringLiteral("发出")});
}

TEST_F(AiInputHistoryTest, DisposeWritesWhatIsPending)
{
    test::await(input->initialize());
    input->edit(QStringLiteral("未保存的字"));
    // Neither the timers nor flush() ran, so only destroying the controller can cause this write.
    // Processing events lets any queued part of it finish.
    input.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(stored().input(), QStringLiteral("未保存的字"));
}

TEST_F(AiInputHistoryTest, OversizedInputIsRefused)
{
    test::await(input->initialize());
    input->edit(QString(2001, QChar(u'字')));
    EXPECT_EQ(input->message(), QStringLiteral("输入最多保留 2000 字，请缩短后再试。"));
    // Refused text is not cut to fit; the previous input, here empty, stays as it was.
    EXPECT_TRUE(input->snapshot().input().isEmpty());
}

// Written to the real Secret Service and read back by the next visit; no file holds the text.
TEST(AiInputKeychain, SurvivesTheVisitWithoutAFile)
{
    const QString why = test::ensureSecretService();
    if (!why.isEmpty())
        GTEST_SKIP() << "no Secret Service: " << why.toStdString();
    KeychainSecureStore keychain;
    test::FakeClock clock{kSent};
    test::ManualTimerSource timers;
    // A random scope gives each run its own key and makes the searched text unique, so leftovers
    // from another run cannot match.
    const QString scope = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString secret = QStringLiteral("只在钥匙环里的文字-") + scope;
    {
        // The block ends the first controller before the second is created, so the text can only
        // come back through the keyring.
        AiInputController first(SecureAiInputStore(keychain, scope), clock, timers);
        test::await(first.initialize());
        first.edit(secret);
        first.recordSent(QStringLiteral("发出的") + secret);
        test::await(first.flush());
        EXPECT_FALSE(first.message());
    }
    AiInputController second(SecureAiInputStore(keychain, scope), clock, timers);
    test::await(second.initialize());
    EXPECT_EQ(second.snapshot().input(), secret);
    ASSERT_EQ(second.snapshot().history().size(), 1);

    // The sent text ends with the same secret, so one search covers both the draft and the history
    // entry. Only its UTF-8 form is looked for, and files that cannot be opened are skipped.
    const QByteArray needle = secret.toUtf8();
    for (const QString& folder : {QDir::homePath(), qEnvironmentVariable("XDG_RUNTIME_DIR")}) {
        if (folder.isEmpty())
            continue;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) {
                EXPECT_FALSE(file.readAll().contains(needle)) << qPrintable(file.fileName());
            }
        }
    }
    // Clearing both parts deletes the item, which also keeps the test from leaving an entry in the
    // user's keyring.
    second.clearCurrent();
    second.clearHistory();
    test::await(second.flush());
    EXPECT_EQ(test::await(SecureAiInputStore(keychain, scope).read()), std::nullopt);
}

TEST(AiFollowUpCompose, JointLengthAndEmptyParts)
{
    // The separator takes 7 characters: two line breaks and a five-character label. With 1990 in
    // the request, a five-character addition gives 2002 and is refused, while the trimmed
    // three-character one gives exactly 2000.
    const QString request(1990, QChar(u'文'));
    EXPECT_THROW(AiFollowUp::compose(request, QStringLiteral("五个补充字")), FormatError);
    const QString joined = AiFollowUp::compose(request, QStringLiteral(" 三个字 "));
    EXPECT_EQ(joined.size(), 2000);
    EXPECT_TRUE(joined.endsWith(QStringLiteral("\n\n补充说明：三个字")));
    // Blank parts are refused with a sentence naming the missing one. U+3000, the ideographic
    // space, counts as blank too.
    for (const auto& [first, second, text] :
         {std::tuple{QStringLiteral(" "), QStringLiteral("x"), QStringLiteral("请先填写原任务描述。")},
          std::tuple{QStringLiteral("x"), QStringLiteral("\u3000"), QStringLiteral("请填写补充信息。")}}) {
        try {
            AiFollowUp::compose(first, second);
            ADD_FAILURE();
        } catch (const FormatError& error) {
            EXPECT_EQ(error.text(), text);
        }
    }
}

} // namespace
