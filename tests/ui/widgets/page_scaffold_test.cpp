/*
 * Checks a scaffold page as it sits in a page stack, over a plain root page: going back, its
 * message line, its snack bar, the width of its column and the report of a link that did not open.
 * The fixture hands the page a timer source that the tests move forward by hand, so the snack
 * bar's four seconds are checked to the millisecond without waiting. The link test mixes both
 * kinds of time: it waits in real time for the opener's outcome, then moves the manual clock to
 * see the notice out.
 */
#include "kit_fixture.h"

#include "support/generic_desktop.h"
#include "support/manual_timer_source.h"
#include "support/opener_script.h"
#include "support/temp_dir.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/page_scaffold.h"
#include "ui/widgets/snack_bar_host.h"
#include "ui/widgets/web_link_text.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <optional>

using namespace velorin;
using namespace velorin::test;
using namespace std::chrono_literals;

namespace {

class PageScaffoldTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        stack = new PageStack(window.get());
        // The stack is in no layout, so it has to be sized by hand; this also lets the column test
        // give it any width without touching the window.
        stack->resize(window->size());
        // Something to go back to: with the details page on top the depth is 2, and a Back that
        // gets through makes it 1.
        auto* root = new QWidget;
        root->setObjectName(QStringLiteral("root-page"));
        stack->push(root);
        page = new PageScaffold(QStringLiteral("今日事项明细"));
        page->setObjectName(QStringLiteral("details-page"));
        page->setTimerSource(timers);
        stack->push(page);
        stack->show();
        flushEvents();
    }

    ManualTimerSource timers;
    PageStack* stack = nullptr;
    PageScaffold* page = nullptr;
};

// The click succeeds both times, as it only has to reach the button; the depth tells whether the
// guard let it through. The guard reads the flag by reference, so changing it needs no new guard.
TEST_F(PageScaffoldTest, BackGoesThroughThePageStackAndItsGuard)
{
    bool allowed = false;
    stack->setBackGuard([&allowed] { return allowed; });
    EXPECT_TRUE(clickByName(page, QStringLiteral("page-back")));
    EXPECT_EQ(stack->depth(), 2);
    allowed = true;
    EXPECT_TRUE(clickByName(page, QStringLiteral("page-back")));
    EXPECT_EQ(stack->depth(), 1);
}

TEST_F(PageScaffoldTest, TheSnackBarShowsForFourSecondsAndANewMessageStartsAgain)
{
    SnackBarHost* snack = page->snackBar();
    page->showSnack(QStringLiteral("任务已保存。"));
    EXPECT_TRUE(snack->isShowing());
    EXPECT_TRUE(findByName<QWidget>(page, QStringLiteral("snack-bar"))->isVisible());
    EXPECT_EQ(snack->message(), QStringLiteral("任务已保存。"));
    timers.advance(3999ms);
    EXPECT_TRUE(snack->isShowing());
    timers.advance(1ms);
    EXPECT_FALSE(snack->isShowing());
    EXPECT_FALSE(findByName<QWidget>(page, QStringLiteral("snack-bar"))->isVisible());

    page->showSnack(QStringLiteral("第一条"));
    timers.advance(3000ms);
    page->showSnack(QStringLiteral("第二条"));
    timers.advance(3000ms);
    EXPECT_EQ(snack->message(), QStringLiteral("第二条"));
    // Counted from the first message, the second came at 3000 ms and ends at 7000 ms. At 6000 ms
    // it is still the current one, though the first would have ended at 4000.
    timers.advance(1000ms);
    EXPECT_FALSE(snack->isShowing());
}

TEST_F(PageScaffoldTest, TheMessageLineShowsPlainTextOnlyWhileThereIsOne)
{
    auto* line = findByName<QLabel>(page, QStringLiteral("page-message"));
    ASSERT_NE(line, nullptr);
    // Asks whether the line itself is hidden within the page, whatever the state of the windows
    // around it.
    EXPECT_FALSE(line->isVisibleTo(page));
    // The tag would turn into a link if the label guessed its format from the text; as plain text
    // it stays visible letters.
    page->setMessage(QStringLiteral("读取失败，你的数据没有被清空。请重试。<a href=\"x\">x</a>"));
    EXPECT_TRUE(line->isVisibleTo(page));
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    page->setMessage(QString());
    EXPECT_FALSE(line->isVisibleTo(page));
}

TEST_F(PageScaffoldTest, TheColumnIsCentredAndAtMostItsWidth)
{
    for (int i = 0; i < 3; ++i)
        page->addWidget(new QLabel(QStringLiteral("一行内容")));
    struct Case {
        int windowWidth;
        int maxWidth;
        int columnWidth;
        bool wide;
    };
    // The column is the smaller of the maximum and the width less both margins, 40 each from 760
    // up and 20 below. So 1120 gives 900 or 1040 depending on the maximum, and 760 gives 680 while
    // 759 gives 719, wider by the smaller margins.
    const Case cases[] = {
        {1120, 900, 900, true},
        {1120, 1080, 1120 - 2 * 40, true},
        {760, 900, 760 - 2 * 40, true},
        {759, 900, 759 - 2 * 20, false},
        {390, 900, 390 - 2 * 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowWidth);
        page->setMaxContentWidth(c.maxWidth);
        stack->resize(c.windowWidth, 700);
        flushEvents();
        const int viewport = page->scrollArea()->viewport()->width();
        QWidget* column = page->column();
        EXPECT_EQ(column->width(), c.columnWidth);
        EXPECT_EQ(page->isWide(), c.wide);
        const int left = column->x();
        const int right = viewport - column->x() - column->width();
        // An odd remainder cannot be split evenly, so the two sides may differ by one pixel.
        EXPECT_LE(std::abs(left - right), 1) << "centred";
    }
}

// The note's link handed to the desktop's opener program as the platform runs it, or to the real
// xdg-open and the browser it starts: one argument, no shell, and the notice for four seconds
// exactly when the address did not open.
TEST_F(PageScaffoldTest, ALinkThatCannotOpenIsReportedOnTheSnackBarForFourSeconds)
{
    TempDir dir;
    // The opener, or the browser behind the real one.
    OpenerScript program(dir.path());
    // A shell would run the command in it and split the address at the semicolon.
    const QString address = QStringLiteral("https://example.edu/hw1;v=2?q=$(id)&r=1");
    auto* note = new WebLinkText(QStringLiteral("作业要求见 ") + address + QStringLiteral("。"));
    page->addWidget(note);
    flushEvents();
    QSignalSpy opened(note, &WebLinkText::linkOpened);
    const struct {
        const char* name;
        bool realOpener;
        // The program's shell lines; none: it is not installed.
        const char* lines;
        bool opens;
    } cases[] = {
        {"opened", false, "exit 0", true},
        // xdg-open finds no browser, or the browser fails.
        {"no browser", false, "exit 3", false},
        {"the browser failed", false, "exit 4", false},
        {"cannot start", false, nullptr, false},
        {"xdg-open: a browser takes it", true, "exit 0", true},
        // xdg-open then exits 3.
        {"xdg-open: no browser at all", true, nullptr, false},
        {"xdg-open: the browser fails", true, "exit 1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A missing xdg-open fails the case instead of skipping it, and the remaining cases still
        // run.
        if (c.realOpener && !GenericDesktop::available()) {
            ADD_FAILURE() << "xdg-open is not installed (scripts/setup installs it)";
            continue;
        }
        const QString path = c.lines ? program.write(QString::fromUtf8(c.lines)) : program.missing();
        // Lives for one round, so a desktop set up for one case is gone before the next begins.
        std::optional<GenericDesktop> desktop;
        if (c.realOpener) {
            // Takes out the script opener that an earlier case installed, so that the link goes
            // through the platform's own way to xdg-open.
            installUrlOpener(nullptr);
            desktop.emplace(dir.path(), path);
        } else {
            program.install(10s, &timers);
        }
        // Clears what the previous case left; a notice or signal still there would end the wait
        // below at once.
        page->snackBar()->dismiss();
        opened.clear();
        Q_EMIT note->linkActivated(address);
        // Either outcome ends the wait, so a wrong one is reported by the checks below and not as
        // a timeout.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty() || page->snackBar()->isShowing(); }, 10000));
        // Comparing the whole list catches an address that was split, expanded or passed with
        // extras. A program that is not there records nothing.
        EXPECT_EQ(program.arguments(), c.lines ? QStringList{address} : QStringList());
        if (c.opens) {
            EXPECT_EQ(opened.size(), 1);
            EXPECT_FALSE(page->snackBar()->isShowing());
            continue;
        }
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_EQ(page->snackBar()->message(), QStringLiteral("无法打开链接，请复制网址到浏览器中打开。"));
        timers.advance(3999ms);
        EXPECT_TRUE(page->snackBar()->isShowing());
        timers.advance(1ms);
        EXPECT_FALSE(page->snackBar()->isShowing());
    }
}

} // namespace
