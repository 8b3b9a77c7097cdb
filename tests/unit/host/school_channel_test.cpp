// The "velorin/ovu_courses" channel with a fake login window, and the strict reading of the
// fetch script's answer.

#include "school_channel.h"
#include "school_fetch_result.h"

#include <QCoreApplication>
#include <QVariantList>

#include <gtest/gtest.h>

#include <memory>

using namespace velorin;
using namespace velorin::host;

namespace {

// Stands in for the login window: records what the channel asks and answers when told.
class FakeWindow final : public SchoolLoginWindow {
public:
    // Shared between the window and the fixture: the counts of a window the channel has already
    // replaced can still be read, as logs.at(0) is after a second fetch.
    struct Log {
        int shown = 0;
        int finished = 0;
    };

    FakeWindow(SchoolFetchRequest request, SchoolFetchCompletion completion, std::shared_ptr<Log> log)
        : request_(std::move(request)), completion_(std::move(completion)), log_(std::move(log))
    {
    }

    QString requestId() const override { return request_.requestId; }
    // With missingScript set the answer is given before show() returns, so the channel has to cope
    // with a window that finishes while it is being shown.
    void show(QWidget*) override
    {
        ++log_->shown;
        if (missingScript)
            answer(PlatformError("school_script_missing", "教务组件不完整，请重新安装应用。"));
    }
    // An invalid QVariant is the null answer, distinct from a PlatformError, which reaches the
    // caller as an exception.
    void finishWithNull() override { answer(QVariant()); }

    // The window's one-shot finish: later answers are dropped.
    void answer(SchoolFetchOutcome outcome)
    {
        if (!completion_)
            return;
        ++log_->finished;
        // The completion is taken out and the member cleared before the call, because a moved-from
        // function need not be empty. A call back into answer() from the completion then finds
        // nothing and returns.
        auto completion = std::move(completion_);
        completion_ = nullptr;
        completion(std::move(outcome));
    }

    const SchoolFetchRequest& request() const { return request_; }
    // Static because it must be set before the channel creates the window. It outlives a test, so
    // the fixture's constructor resets it.
    static inline bool missingScript = false;

private:
    SchoolFetchRequest request_;
    SchoolFetchCompletion completion_;
    std::shared_ptr<Log> log_;
};

// What a finished call left behind. An empty code with an invalid value means it answered null; a
// filled code means it threw a PlatformError.
struct Call {
    bool done = false;
    QVariant value;
    QString code;
    QString message;
};

// Both parameters are taken by value, so the coroutine's frame owns them while it is suspended,
// long after the caller's statement has ended. Both the normal path and a PlatformError reach
// done; another exception would leave it false.
QCoro::Task<> run(QCoro::Task<QVariant> task, std::shared_ptr<Call> call)
{
    try {
        call->value = co_await std::move(task);
    } catch (const PlatformError& error) {
        call->code = error.code();
        call->message = error.message();
    }
    call->done = true;
}

class SchoolChannelTest : public ::testing::Test {
protected:
    SchoolChannelTest()
    {
        FakeWindow::missingScript = false;
        // The factory appends one log for each window it makes, so logs.size() counts the windows
        // the channel asked for and the index is their order.
        channel = std::make_unique<SchoolChannel>(nullptr, [this](const SchoolFetchRequest& request,
                                                                  SchoolFetchCompletion completion) {
            auto logOfWindow = std::make_shared<FakeWindow::Log>();
            logs.append(logOfWindow);
            return std::make_unique<FakeWindow>(request, std::move(completion), logOfWindow);
        });
    }

    std::shared_ptr<Call> call(const QString& method, const QVariant& arguments)
    {
        auto result = std::make_shared<Call>();
        // The task is kept in the fixture because a fetch stays suspended until its window
        // answers. The few event passes let queued continuations run but do not wait for an end:
        // an open fetch comes back with done still false.
        tasks.push_back(run(handleSchoolCall(channel.get(), method, arguments), result));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return result;
    }

    std::shared_ptr<Call> fetch(const QString& id = QStringLiteral("req-1"))
    {
        return call("fetch", QVariantMap{{"year", 2026}, {"term", 3}, {"requestId", id}});
    }

    // The cast holds because the factory makes nothing but FakeWindow. Ask again after each fetch,
    // since a new fetch brings a new window.
    FakeWindow* window() const { return static_cast<FakeWindow*>(channel->window()); }

    // Needed after a test answers a window or destroys the channel directly: the waiting coroutine
    // may resume only through the event loop, and these steps do not go through call(), which runs
    // it.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    std::unique_ptr<SchoolChannel> channel;
    QList<std::shared_ptr<FakeWindow::Log>> logs;
    std::vector<QCoro::Task<>> tasks;
};

TEST_F(SchoolChannelTest, BadArgumentsAreRefusedAndLeaveTheOpenWindowAlone)
{
    const auto pending = fetch();
    ASSERT_FALSE(pending->done);
    ASSERT_EQ(logs.size(), 1);

    const QVariantMap good{{"year", 2026}, {"term", 3}, {"requestId", "req-2"}};
    // An invalid value removes the key, so with("year", QVariant()) stands for a missing year and
    // not for a null one.
    const auto with = [&](const char* key, const QVariant& value) {
        QVariantMap map = good;
        if (value.isValid())
            map.insert(key, value);
        else
            map.remove(key);
        return QVariant(map);
    };
    // Types are checked, not converted: the text "2026" and the double 2026.0 are refused although
    // both would turn into a valid year. 2019 and 2101 lie one step outside the accepted 2020 to
    // 2100, and terms 1 and 2 are refused where 3 and 12 pass.
    const QVariant refused[] = {
        QVariant(),
        QVariant(QVariantList{2026, 3, "req-2"}),
        with("year", 2019),
        with("year", 2101),
        with("year", "2026"),
        with("year", 2026.0),
        with("year", QVariant()),
        with("term", 1),
        with("term", 2),
        with("term", "3"),
        with("term", true),
        with("requestId", QVariant()),
        with("requestId", 7),
    };
    for (const QVariant& arguments : refused) {
        const auto reply = call("fetch", arguments);
        ASSERT_TRUE(reply->done);
        EXPECT_EQ(reply->code, "invalid_school_request");
        EXPECT_EQ(reply->message, "学期参数无效。");
    }
    // Still one log, not finished: a refused fetch neither creates a window nor supersedes the one
    // that is open.
    EXPECT_EQ(logs.size(), 1);
    EXPECT_EQ(logs.first()->finished, 0);
    EXPECT_FALSE(pending->done);

    // The ends of the ranges and the spring term are accepted.
    EXPECT_TRUE(schoolFetchRequest(QVariantMap{{"year", 2020}, {"term", 12}, {"requestId", ""}}));
    // A 64-bit integer is as good as an int here, and the line above shows that an empty request
    // id counts as text.
    EXPECT_TRUE(schoolFetchRequest(QVariantMap{{"year", qint64(2100)}, {"term", 3}, {"requestId", "x"}}));
}

TEST_F(SchoolChannelTest, ANewerFetchSupersedesAndCancelFinishesOnlyItsOwnRequest)
{
    const auto first = fetch("req-1");
    EXPECT_EQ(window()->request().year, 2026);
    EXPECT_EQ(window()->request().term, 3);
    // Opening the second window finishes the first with null, not with an error, so the superseded
    // caller sees the same answer as after a cancel.
    const auto second = fetch("req-2");
    ASSERT_TRUE(first->done);
    EXPECT_FALSE(first->value.isValid());
    EXPECT_TRUE(first->code.isEmpty());
    EXPECT_EQ(logs.at(0)->finished, 1);
    EXPECT_EQ(logs.at(1)->shown, 1);
    EXPECT_FALSE(second->done);

    // Another id, no arguments, no id or an id that is not text: null, the window stays.
    for (const QVariant& arguments : {QVariant(QVariantMap{{"requestId", "req-1"}}), QVariant(), QVariant(QVariantMap{}),
                                      QVariant(QVariantMap{{"requestId", 2}})}) {
        const auto reply = call("cancel", arguments);
        ASSERT_TRUE(reply->done);
        EXPECT_FALSE(reply->value.isValid());
        EXPECT_TRUE(reply->code.isEmpty());
    }
    EXPECT_FALSE(second->done);

    const auto cancel = call("cancel", QVariantMap{{"requestId", "req-2"}});
    ASSERT_TRUE(cancel->done);
    ASSERT_TRUE(second->done);
    EXPECT_FALSE(second->value.isValid());
    // The finished window stays until the next fetch; cancelling it again only answers null.
    EXPECT_TRUE(call("cancel", QVariantMap{{"requestId", "req-2"}})->done);
    EXPECT_EQ(logs.at(1)->finished, 1);

    const auto unknown = call("refresh", QVariantMap{});
    EXPECT_EQ(unknown->code, "not_implemented");
}

TEST_F(SchoolChannelTest, TheWindowsAnswerReachesTheCallOnce)
{
    const auto ok = fetch();
    const QVariantMap result{{"year", 2026}, {"term", 3}, {"rows", QVariantList{}}, {"exams", QVariantList{}},
                             {"examState", "ok"}};
    window()->answer(QVariant(result));
    // Dropped, since the first answer used up the completion; the call below must still hold the
    // result and no error code.
    window()->answer(PlatformError("school_browser_closed", "学校网页已关闭，请重新获取。"));
    settle();
    ASSERT_TRUE(ok->done);
    EXPECT_EQ(ok->value.toMap(), result);

    // The same request id may be used again once its window has finished; the fetch gets a fresh
    // window, which window() now returns.
    const auto closed = fetch();
    window()->answer(PlatformError("school_browser_closed", "学校网页已关闭，请重新获取。"));
    settle();
    EXPECT_EQ(closed->code, "school_browser_closed");
    EXPECT_EQ(closed->message, "学校网页已关闭，请重新获取。");

    FakeWindow::missingScript = true;
    const auto missing = fetch();
    ASSERT_TRUE(missing->done);
    EXPECT_EQ(missing->code, "school_script_missing");

    // A channel that goes away answers its open fetch with null; calls after that answer null.
    FakeWindow::missingScript = false;
    const auto open = fetch();
    // Reads as null once the channel is destroyed, which is how the late call below sees that its
    // channel has gone.
    QPointer<SchoolChannel> gone(channel.get());
    channel.reset();
    settle();
    ASSERT_TRUE(open->done);
    EXPECT_FALSE(open->value.isValid());
    auto late = std::make_shared<Call>();
    tasks.push_back(run(handleSchoolCall(gone, "fetch", QVariantMap{}), late));
    // True without running the event loop, so this path never suspends. The empty map would be
    // refused by a live channel, so the null answer shows that the missing channel is noticed
    // before the arguments are checked.
    EXPECT_TRUE(late->done);
    EXPECT_TRUE(late->code.isEmpty());
}

QVariantMap textRow(int i) { return QVariantMap{{"kcmc", QStringLiteral("课程%1").arg(i)}, {"xqj", "1"}}; }

QVariantList textRows(int count)
{
    QVariantList rows;
    for (int i = 0; i < count; ++i)
        rows.append(textRow(i));
    return rows;
}

TEST(SchoolFetchResult, OnlyAnOkAnswerWithTextRowsAnswersTheFetch)
{
    const QString unreadable = "课表返回格式无法识别，请取消后使用手动导入。";
    const QString changed = "未能读取课表（学校返回格式变化）。可重试或取消后手动导入。";
    // A single cell that is not text spoils the whole answer; the reader does not skip the row or
    // convert the number.
    QVariantMap numberRow = textRow(0);
    numberRow.insert("jcs", 3);
    QVariantMap nullRow = textRow(0);
    // A variant holding nullptr is valid and keeps its key in the map, so this tests a null cell
    // rather than an absent one.
    nullRow.insert("jcs", QVariant::fromValue(nullptr));
    struct Case {
        QVariant answer;
        QString status;
    };
    // An answer that is no map, or whose state is missing or not text, is unreadable. The known
    // failure states have their own advice, and an unknown state such as "busy", or "ok" without a
    // proper row list, counts as a changed format. 1001 rows is one above the limit; 1000 are
    // accepted below.
    const Case cases[] = {
        {QVariant("ok"), unreadable},
        {QVariant(QVariantList{}), unreadable},
        {QVariantMap{{"rows", QVariantList{}}}, unreadable},
        {QVariantMap{{"state", 1}}, unreadable},
        {QVariantMap{{"state", "captcha"}}, "请在网页上方输入学校验证码，再点「获取课程与考试」。"},
        {QVariantMap{{"state", "login"}}, "登录已失效或尚未完成，请点「重新登录」。"},
        {QVariantMap{{"state", "timeout"}}, "未能读取课表（连接超时）。可重试或取消后手动导入。"},
        {QVariantMap{{"state", "busy"}}, changed},
        {QVariantMap{{"state", "ok"}}, changed},
        {QVariantMap{{"state", "ok"}, {"rows", "[]"}}, changed},
        {QVariantMap{{"state", "ok"}, {"rows", QVariantList{numberRow}}}, changed},
        {QVariantMap{{"state", "ok"}, {"rows", QVariantList{nullRow}}}, changed},
        {QVariantMap{{"state", "ok"}, {"rows", QVariantList{"kcmc"}}}, changed},
        {QVariantMap{{"state", "ok"}, {"rows", textRows(1001)}}, changed},
    };
    for (const Case& c : cases) {
        const SchoolScriptVerdict verdict = readFetchScriptResult(c.answer, 2026, 3);
        EXPECT_FALSE(verdict.result);
        EXPECT_EQ(verdict.status, c.status) << c.answer.toString().toStdString();
    }

    // Year and term are the request's; a missing exam state is "format".
    const SchoolScriptVerdict empty =
        readFetchScriptResult(QVariantMap{{"state", "ok"}, {"rows", QVariantList{}}, {"year", 1999}}, 2026, 3);
    ASSERT_TRUE(empty.result);
    EXPECT_EQ(*empty.result, (QVariantMap{{"year", qint64(2026)}, {"term", qint64(3)}, {"rows", QVariantList{}},
                                          {"exams", QVariantList{}}, {"examState", "format"}}));

    // Keeps the rows at the accepted maximum and varies only the exam part. value() throws if the
    // verdict has no result, so a refusal fails the test.
    const auto exams = [](const QVariant& list, const QVariant& state) {
        return readFetchScriptResult(
                   QVariantMap{{"state", "ok"}, {"rows", textRows(1000)}, {"exams", list}, {"examState", state}}, 2026, 3)
            .result.value();
    };
    const QVariantMap full = exams(textRows(4999), "ok");
    EXPECT_EQ(full.value("rows").toList().size(), 1000);
    EXPECT_EQ(full.value("exams").toList().size(), 4999);
    EXPECT_EQ(full.value("examState"), "ok");
    // At 5000 the exams are dropped as a whole, not cut to 4999, and the state says why. The fetch
    // itself still succeeds, so courses are not lost with the exams.
    const QVariantMap tooMany = exams(textRows(5000), "ok");
    EXPECT_TRUE(tooMany.value("exams").toList().isEmpty());
    EXPECT_EQ(tooMany.value("examState"), "size");
    // Faulty exam data does not refuse the answer as a faulty course row does: the exams become
    // empty and the state "format".
    const QVariantMap badExams = exams(QVariantList{numberRow}, 5);
    EXPECT_TRUE(badExams.value("exams").toList().isEmpty());
    EXPECT_EQ(badExams.value("examState"), "format");
    EXPECT_EQ(exams(QVariantList{}, "partial").value("examState"), "partial");
}

} // namespace
