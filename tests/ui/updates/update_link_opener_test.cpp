// A link of the site handed to the desktop's opener program, as the platform does it: what the
// opener's end means for the copy dialog.

#include "update_ui_fixture.h"

#include "platform/browser_opener.h"
#include "ui/updates/about_screen.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>

using namespace velorin;
using namespace velorin::test;

namespace {

constexpr std::chrono::milliseconds kOpenerPatience{10'000};

class UpdateLinkOpenerTest : public UpdateUiTest {
protected:
    void TearDown() override
    {
        // An opener left running (one that runs the browser itself) ends with the test.
        const QByteArray pid = readFile(dir.file(QStringLiteral("opener.pid"))).trimmed();
        if (!pid.isEmpty())
            ::kill(pid_t(pid.toLongLong()), SIGKILL);
        UpdateUiTest::TearDown();
    }

    // An opener that records its arguments and its process, then runs the given shell lines.
    QString opener(const QString& lines)
    {
        const QString path = dir.file(QStringLiteral("opener"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\necho $$ > '%2'\n%3\n")
                       .arg(dir.file(QStringLiteral("opener.args")), dir.file(QStringLiteral("opener.pid")), lines)
                       .toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QCoro::Task<bool> recorded(QUrl url, BrowserOpener opener, QList<bool>* verdicts)
    {
        const bool opened = co_await openInBrowser(std::move(url), std::move(opener));
        verdicts->append(opened);
        co_return opened;
    }

    void useOpener(const QString& program)
    {
        browser = [this, program](QUrl url) {
            return recorded(std::move(url), BrowserOpener{program, kOpenerPatience, &timers}, &verdicts);
        };
    }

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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        verdicts.clear();
        QFile::remove(dir.file(QStringLiteral("opener.args")));
        useOpener(c.lines.isNull() ? dir.file(QStringLiteral("no-such-opener")) : opener(c.lines));
        show(new AboutScreen);
        ASSERT_TRUE(clickByName(window.get(), QStringLiteral("about-whats-new")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !verdicts.isEmpty(); }, 10000));
        EXPECT_EQ(verdicts, QList<bool>{c.opened});
        if (!c.lines.isNull()) {
            EXPECT_EQ(readFile(dir.file(QStringLiteral("opener.args"))),
                      QByteArray("https://velorin.example/whats-new.html\n"));
        }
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
    useOpener(opener(QStringLiteral("exec sleep 600")));
    show(new AboutScreen);
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("about-site")));
    const QString pidFile = dir.file(QStringLiteral("opener.pid"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !readFile(pidFile).trimmed().isEmpty(); }, 10000));
    const pid_t pid = pid_t(readFile(pidFile).trimmed().toLongLong());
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
}

} // namespace
