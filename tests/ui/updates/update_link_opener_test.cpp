// A link of the site handed to the desktop's opener program, as the platform does it: what the
// opener's end means for the copy dialog.

#include "update_ui_fixture.h"

#include "platform/url_opener.h"
#include "support/opener_script.h"
#include "ui/updates/about_screen.h"

#include <QCoreApplication>
#include <QProcess>

#include <csignal>

using namespace velorin;
using namespace velorin::test;

namespace {

constexpr std::chrono::milliseconds kOpenerPatience{10'000};

class UpdateLinkOpenerTest : public UpdateUiTest {
protected:
    static QCoro::Task<bool> recorded(UrlOpener open, QUrl url, QList<bool>* verdicts)
    {
        auto opening = open(std::move(url));
        const bool opened = co_await opening;
        verdicts->append(opened);
        co_return opened;
    }

    void useOpener()
    {
        browser = [this, open = script.opener(kOpenerPatience, &timers)](QUrl url) {
            return recorded(open, std::move(url), &verdicts);
        };
    }

    OpenerScript script{dir.path()};
    QList<bool> verdicts;
};

TEST_F(UpdateLinkOpenerTest, TheOpenersEndDecidesWhetherTheAddressIsShownToCopy)
{
    const struct {
        const char* name;
        QString lines;
        bool opened;
    } cases[] = {
        {"opened", QStringLiteral("exit 0"), true},
        // xdg-open without any browser: it starts, then fails.
        {"no browser", QStringLiteral("exit 3"), false},
        {"crashed", QStringLiteral("kill -9 $$"), false},
        {"cannot start", QString(), false},
    };
    useOpener();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        verdicts.clear();
        c.lines.isNull() ? script.missing() : script.write(c.lines);
        show(new AboutScreen);
        ASSERT_TRUE(clickByName(window.get(), QStringLiteral("about-whats-new")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !verdicts.isEmpty(); }, 10000));
        EXPECT_EQ(verdicts, QList<bool>{c.opened});
        EXPECT_EQ(script.arguments(), c.lines.isNull() ? QStringList()
                                                       : QStringList{"https://velorin.example/whats-new.html"});
        if (c.opened) {
            EXPECT_EQ(waitForDialog<UpdateLinkDialog>(100), nullptr);
        } else {
            expectCopyDialog(QStringLiteral("https://velorin.example/whats-new.html"));
        }
    }
}

TEST_F(UpdateLinkOpenerTest, AnOpenerThatRunsTheBrowserItselfCountsAsOpenedAndIsNeverEnded)
{
    // Without a desktop xdg-open runs the browser in the foreground until it is closed.
    script.write(OpenerScript::untilStopped());
    useOpener();
    show(new AboutScreen);
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("about-site")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.pid().has_value(); }, 10000));
    const pid_t pid = pid_t(*script.pid());
    // The page stays usable while the opener runs, and no dialog comes before the patience ends.
    flushEvents();
    EXPECT_TRUE(verdicts.isEmpty());
    EXPECT_EQ(timers.active(kOpenerPatience), 1);
    timers.advance(kOpenerPatience);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !verdicts.isEmpty(); }, 2000));
    EXPECT_EQ(verdicts, QList<bool>{true});
    EXPECT_EQ(waitForDialog<UpdateLinkDialog>(100), nullptr);
    // The page and its host go: the browser the opener runs does not.
    window.reset();
    flushEvents();
    EXPECT_EQ(::kill(pid, 0), 0);
    // Nor when the program ends: the application, which owns the process the opener runs in,
    // releases it and leaves the opener running.
    QProcess* running = nullptr;
    for (QProcess* process : QCoreApplication::instance()->findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (process->processId() == pid)
            running = process;
    }
    ASSERT_NE(running, nullptr);
    delete running;
    EXPECT_EQ(::kill(pid, 0), 0);
}

} // namespace
