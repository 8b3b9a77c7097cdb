// The home page at a desktop font 1.6 times the reference size (the platform theme's font, given
// to the theme through its test seam): the text of 今日 and of the task cards grows with it,
// 120-character titles still wrap inside a 390 px window, and no button cuts its text. The
// screenshots go to <build>/screenshots/home/*-large-font-*.png for a person to look at.

#include "home_fixture.h"

#include "support/desktop_font.h"
#include "support/layout_check.h"
#include "support/screenshot.h"
#include "support/window_width.h"

#include <QFontInfo>
#include <QScrollArea>

using namespace velorin;
using namespace velorin::test;

namespace {

// Runs the home page twice over the same seeded data, at the reference font and at the enlarged
// one, in a freshly built window each time.
class HomeDesktopFontTest : public HomeTest {
protected:
    void TearDown() override
    {
        // The base teardown destroys the window and the workspace first, so the font goes back
        // when no home widget is left to restyle. Without the restore, later tests in the same
        // process would start at the large font.
        HomeTest::TearDown();
        restoreDesktopFont();
    }

    void seedTitles()
    {
        // Comes first because it inserts semester sem-1, to which putCourse assigns c2 by default.
        // The extra short task gives a title that needs no wrapping, for measuring.
        putLongTitles();
        putCourse(QStringLiteral("c2"), QStringLiteral("MATH102"), QStringLiteral("线性代数"));
        putTask(task(QStringLiteral("short"), QStringLiteral("交线代作业"), shanghai(2026, 9, 14, 21, 0), TaskStatus::todo,
                     TaskCategory::study, QStringLiteral("c2")));
        reload();
    }

    // Heights in pixels of the lines of text a person reads first.
    struct TextHeights {
        // Font size in pixels, like cardTitle, while cardCourse is a size hint's height. A field
        // stays 0 when its widget is not found, which the growth test catches before it divides.
        int deadlineTitle = 0;
        int cardTitle = 0;
        int cardCourse = 0;
    };

    // Builds a window, reads the agenda's deadline and then the same task's card in section 1, and
    // destroys the window, so that the next call creates its widgets under whatever font is set by
    // then.
    TextHeights measure(QSize size)
    {
        show(size);
        page().scrollArea()->ensureWidgetVisible(find(QStringLiteral("day-deadlines")), 0, 0);
        flushEvents();
        TextHeights heights;
        if (auto* title = find<QWidget>(QStringLiteral("deadline-title-2026-09-14-short")))
            heights.deadlineTitle = QFontInfo(title->font()).pixelSize();
        home->navigate(1);
        flushEvents();
        if (TaskCard* card = page().list()->reveal(QStringLiteral("short"))) {
            heights.cardTitle = QFontInfo(card->findChild<QWidget*>(QStringLiteral("task-card-title"))->font()).pixelSize();
            if (auto* course = card->findChild<QWidget*>(QStringLiteral("task-card-course")))
                heights.cardCourse = course->sizeHint().height();
        }
        home->navigate(0);
        flushEvents();
        window.reset();
        flushEvents();
        return heights;
    }
};

TEST_F(HomeDesktopFontTest, TextGrowsWithTheDesktopFont)
{
    seedTitles();
    const TextHeights reference = measure(kWideWindow);
    // Pins the starting point: at the reference font the title has the theme's unscaled size, so
    // the ratios below really start from a scale of 1.
    ASSERT_EQ(reference.deadlineTitle, theme::kBodyMedium);
    useDesktopFont(theme::kReferencePointSize * 1.6);
    EXPECT_DOUBLE_EQ(theme::textScale(), 1.6);
    const TextHeights large = measure(kWideWindow);
    for (auto [name, before, after] : {std::tuple{"the deadline's title", reference.deadlineTitle, large.deadlineTitle},
                                       std::tuple{"the task card's title", reference.cardTitle, large.cardTitle},
                                       std::tuple{"the task card's course", reference.cardCourse, large.cardCourse}}) {
        ASSERT_GT(before, 0) << name;
        // The tolerance leaves room for rounding to whole pixels: a 14 px text that grows to 22 px
        // has a ratio of 1.571, not 1.6, and still passes.
        EXPECT_NEAR(double(after) / before, 1.6, 0.08) << name << ": " << before << " → " << after;
    }
}

TEST_F(HomeDesktopFontTest, LongTitlesWrapAndButtonsKeepTheirTextAtALargeFont)
{
    seedTitles();
    useDesktopFont(theme::kReferencePointSize * 1.6);
    for (const QSize& size : {kWideWindow, kNarrowWindow}) {
        SCOPED_TRACE(size.width());
        show(size);
        page().scrollArea()->ensureWidgetVisible(find(QStringLiteral("day-deadlines")), 0, 0);
        flushEvents();
        const QStringList sideways{QStringLiteral("timeline-horizontal-scroll"), QStringLiteral("timeline-header-scroll")};
        // Joining the list and comparing it with an empty string makes a failure print the
        // offending entries instead of just a count.
        EXPECT_EQ(widgetsPastWindowEdge(*window, sideways).join(u'\n').toStdString(), "");
        EXPECT_EQ(clippedTexts(*window).join(u'\n').toStdString(), "");
        saveScreenshots(*window, QStringLiteral("home"), QStringLiteral("home-today-large-font"));
        home->navigate(1);
        flushEvents();
        EXPECT_EQ(widgetsPastWindowEdge(*window, sideways).join(u'\n').toStdString(), "");
        EXPECT_EQ(clippedTexts(*window).join(u'\n').toStdString(), "");
        saveScreenshots(*window, QStringLiteral("home"), QStringLiteral("home-tasks-large-font"));
        // Each size starts from a new window, so nothing laid out at the wide size is carried into
        // the narrow one.
        window.reset();
        flushEvents();
    }
}

} // namespace
