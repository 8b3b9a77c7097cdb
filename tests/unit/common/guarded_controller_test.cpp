/*
 * Tests the load and write rules of GuardedController through Probe, a small subclass whose
 * storage is one number. A write takes two steps, one that stores and one that updates memory, and
 * the tests make either step, or the read behind a load, throw. They then check the returned
 * result, the message shown, the busy and loaded flags, the number of changed signals and the log
 * lines. A good load has to come before the first write, and dispose() ends both loading and
 * writing.
 */
#include "application/common/guarded_controller.h"
#include "platform/errors.h"
#include "platform/sqlite.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace velorin;

namespace {

// The name is repeated in captureMessage and in the filter rule of LogCapture; all three must
// agree or no line is captured.
Q_LOGGING_CATEGORY(lcProbe, "velorin.probe")

const QString kLoadFailed = QStringLiteral("读取失败，你的数据没有被清空。请重试。");
const QString kWriteFailed = QStringLiteral("保存失败，请重试。");

// A Qt message handler is a plain function without a context argument, so the live LogCapture
// hands its list over through this pointer.
QStringList* capturedLines = nullptr;

// Messages of other categories are dropped while this handler is installed; they are not passed on
// to the previous one.
void captureMessage(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    if (capturedLines && QLatin1String(context.category) == QLatin1String("velorin.probe"))
        capturedLines->append(text);
}

// The debug lines of the probe category while it lives.
class LogCapture {
public:
    LogCapture()
    {
        capturedLines = &lines;
        QLoggingCategory::setFilterRules(QStringLiteral("velorin.probe.debug=true"));
        previous_ = qInstallMessageHandler(captureMessage);
    }
    // The handler is taken out before the pointer is cleared and lines is destroyed, so no message
    // reaches a dead list. The pointer goes to null rather than to an earlier capture, so two
    // captures must not overlap.
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
        capturedLines = nullptr;
    }
    QStringList lines;

private:
    QtMessageHandler previous_ = nullptr;
};

// A controller over one stored number: held is what it has in memory, stored what a read finds.
class Probe final : public GuardedController {
public:
    // The load and write sentences differ, so a test can tell from message() which path failed.
    Probe()
        : GuardedController({.category = lcProbe,
                             .loadOperation = "Probe load",
                             .writeOperation = "Probe write",
                             .loadFailed = kLoadFailed,
                             .writeFailed = kWriteFailed},
                            nullptr)
    {
    }

    using GuardedController::announce;
    using GuardedController::write;
    void load() { loadStored(); }

    int stored = 0;
    int held = 0;
    // Raised by the next reads while set.
    std::function<void()> readFault;

private:
    // The fault is raised before held is assigned, so a failed read leaves the old number in
    // memory.
    void readStored() override
    {
        if (readFault)
            readFault();
        held = stored;
    }
};

class GuardedControllerTest : public ::testing::Test {
protected:
    // Writes are refused until a load has succeeded, so each test starts from one, with 1 both
    // stored and held.
    void SetUp() override
    {
        probe.stored = 1;
        probe.load();
        ASSERT_TRUE(probe.loaded());
        ASSERT_EQ(probe.held, 1);
    }

    // A write that stores and holds value.
    bool store(int value)
    {
        // The second step runs once the first has returned without throwing.
        return probe.write([&] { probe.stored = value; }, [&] { probe.held = value; });
    }

    Probe probe;
};

// One error thrown by the storing step, with the message and the full log line it must lead to.
struct FailureCase {
    const char* name;
    std::function<void()> raise;
    QString shown;
    QString logged;
};

} // namespace

TEST_F(GuardedControllerTest, AFailedWriteShowsOwnSentencesOnlyAndLogsTheTypeAlone)
{
    // StateError and FormatError carry sentences meant for the user and are shown as they are. The
    // rest fall back to kWriteFailed, since their text can hold a course name or a file path. The
    // log names the type alone in every case.
    const QList<FailureCase> cases{
        {"state", [] { throw StateError(QStringLiteral("学期已归档，请先恢复。")); },
         QStringLiteral("学期已归档，请先恢复。"), "Probe write failed (StateError)."},
        {"format", [] { throw FormatError(QStringLiteral("日期请填写 YYYY-MM-DD。")); },
         QStringLiteral("日期请填写 YYYY-MM-DD。"), "Probe write failed (FormatError)."},
        {"sqlite", [] { throw SqliteError(2067, QStringLiteral("UNIQUE constraint failed: 高等数学")); }, kWriteFailed,
         "Probe write failed (SqliteError)."},
        {"other", [] { throw std::runtime_error("/home/student/secret.db"); }, kWriteFailed,
         "Probe write failed (std::exception)."},
        {"not an exception", [] { throw 42; }, kWriteFailed, "Probe write failed (unknown)."},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new spy for each case, read before store(2) below adds its own signals.
        QSignalSpy spy(&probe, &GuardedController::changed);
        bool applied = false;
        LogCapture log;
        EXPECT_FALSE(probe.write(c.raise, [&] { applied = true; }));
        EXPECT_FALSE(applied);
        EXPECT_EQ(probe.message(), c.shown);
        EXPECT_FALSE(probe.busy());
        EXPECT_EQ(log.lines, QStringList{c.logged});
        // Busy at the start, idle at the end.
        EXPECT_EQ(spy.count(), 2);
        // The next write starts clean.
        EXPECT_TRUE(store(2));
        EXPECT_FALSE(probe.message().has_value());
    }
}

TEST_F(GuardedControllerTest, AWriteOfItsOwnNamesItsOperationAndSentence)
{
    LogCapture log;
    // The pair in braces replaces the operation name and the fallback sentence for this one write;
    // the log line changes with it.
    EXPECT_FALSE(probe.write(
        {"Probe import", QStringLiteral("导入失败，本次导入没有写入，请重试。")},
        [] { throw SqliteError(5, QStringLiteral("database is locked")); }, [] {}));
    EXPECT_EQ(probe.message(), QStringLiteral("导入失败，本次导入没有写入，请重试。"));
    EXPECT_EQ(log.lines, QStringList{"Probe import failed (SqliteError)."});
}

TEST_F(GuardedControllerTest, WritesAreRefusedSilentlyWhileBusyBeforeTheFirstLoadAndAfterDispose)
{
    // While busy: a second write and a load asked for from inside a running write.
    bool nestedRan = false;
    // Starts as true, so a false afterwards must come from the nested write.
    bool nestedAnswer = true;
    probe.stored = 5;
    ASSERT_TRUE(probe.write(
        [&] {
            nestedAnswer = probe.write([&] { nestedRan = true; }, [] {});
            // stored is 5 and the outer update step does nothing, so held would become 5 if this
            // load ran. It has to stay 1.
            probe.load();
        },
        [] {}));
    EXPECT_FALSE(nestedAnswer);
    EXPECT_FALSE(nestedRan);
    EXPECT_EQ(probe.held, 1);

    // Before the first good load.
    Probe fresh;
    fresh.readFault = [] { throw SqliteError(11, QStringLiteral("malformed")); };
    fresh.load();
    ASSERT_FALSE(fresh.loaded());
    // Created after the failed load, so a count of 0 shows that the refused write itself told
    // nobody. The load's message also stays in place.
    QSignalSpy freshSpy(&fresh, &GuardedController::changed);
    bool ran = false;
    EXPECT_FALSE(fresh.write([&] { ran = true; }, [] {}));
    EXPECT_FALSE(ran);
    EXPECT_EQ(fresh.message(), kLoadFailed);
    EXPECT_EQ(freshSpy.count(), 0);

    // After dispose: nothing runs and nobody is told.
    probe.announce(QStringLiteral("课程已删除。"));
    // Set up after announce() so that its signal is not counted.
    QSignalSpy spy(&probe, &GuardedController::changed);
    probe.dispose();
    EXPECT_FALSE(probe.write([&] { ran = true; }, [] {}));
    probe.load();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(probe.loaded());
    // stored is still 5, so a held of 1 proves that the load after dispose() read nothing.
    EXPECT_EQ(probe.held, 1);
    EXPECT_EQ(probe.message(), QStringLiteral("课程已删除。"));
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(GuardedControllerTest, AWriteRunningAtDisposeFinishesQuietly)
{
    QSignalSpy spy(&probe, &GuardedController::changed);
    // Disposing from inside the storing step does not abort the write: the update step still runs,
    // the result is true and busy is cleared, but the closing signal is left out.
    EXPECT_TRUE(probe.write(
        [&] {
            probe.dispose();
            probe.stored = 3;
        },
        [&] { probe.held = 3; }));
    EXPECT_EQ(probe.held, 3);
    EXPECT_FALSE(probe.busy());
    EXPECT_FALSE(probe.loaded());
    // Only the start of the write was told.
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(GuardedControllerTest, ACommittedWriteWhoseUpdateFailsReadsAgainAndCountsAsSaved)
{
    {
        LogCapture log;
        // The number is already stored when the update step throws, so the write counts as saved.
        // The update never set held, so the 7 below can come from a second read alone.
        EXPECT_TRUE(probe.write([&] { probe.stored = 7; }, [] { throw std::logic_error("patch"); }));
        EXPECT_EQ(probe.held, 7);
        EXPECT_FALSE(probe.message().has_value());
        EXPECT_FALSE(probe.loadFailed());
        EXPECT_EQ(log.lines, QStringList{"Probe write failed (std::exception)."});
    }
    // When the read fails as well, the write still stands and the read failure is shown.
    probe.readFault = [] { throw SqliteError(10, QStringLiteral("disk I/O error")); };
    LogCapture log;
    // The result stays true although the second read fails too, because 8 is stored. Memory keeps
    // 7, and the log holds both failures in the order they happened.
    EXPECT_TRUE(probe.write([&] { probe.stored = 8; }, [] { throw std::logic_error("patch"); }));
    EXPECT_EQ(probe.stored, 8);
    EXPECT_EQ(probe.held, 7);
    EXPECT_TRUE(probe.loadFailed());
    EXPECT_EQ(probe.message(), kLoadFailed);
    EXPECT_FALSE(probe.busy());
    EXPECT_EQ(log.lines, QStringList({"Probe write failed (std::exception).", "Probe load failed (SqliteError)."}));
}

TEST_F(GuardedControllerTest, AFailedLoadKeepsWhatWasHeldUntilAGoodOne)
{
    probe.announce(QStringLiteral("课程已删除。"));
    probe.stored = 2;
    probe.readFault = [] { throw FormatError(QStringLiteral("记录格式不对：高等数学")); };
    QSignalSpy spy(&probe, &GuardedController::changed);
    {
        LogCapture log;
        probe.load();
        EXPECT_EQ(log.lines, QStringList{"Probe load failed (FormatError)."});
    }
    // An earlier good load still counts: loaded() and loadFailed() are both true here, and the old
    // number stays in use.
    EXPECT_TRUE(probe.loaded());
    EXPECT_TRUE(probe.loadFailed());
    EXPECT_EQ(probe.held, 1);
    // A read failure is the fixed sentence even for one of our own errors.
    EXPECT_EQ(probe.message(), kLoadFailed);
    // The failed load also removes the notice announced at the start, so it cannot hide the error.
    EXPECT_FALSE(probe.notice().has_value());
    EXPECT_EQ(spy.count(), 2);

    // The fault stays set until cleared. The next load then picks up the 2 stored earlier and
    // removes the error.
    probe.readFault = nullptr;
    probe.load();
    EXPECT_FALSE(probe.loadFailed());
    EXPECT_FALSE(probe.message().has_value());
    EXPECT_EQ(probe.held, 2);
}
