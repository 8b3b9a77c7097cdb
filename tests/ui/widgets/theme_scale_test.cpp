// The theme's text size follows the desktop's font: the factor it takes from a font, bounded to
// 6–48 pt, and the style sheet's px sizes at that factor, line widths kept.

#include "kit_fixture.h"

#include "support/async.h"
#include "support/desktop_font.h"
#include "support/screenshot.h"
#include "ui/look/theme.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/segmented_switch.h"

#include <QCalendarWidget>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

using namespace velorin;
using namespace velorin::test;

namespace {

QFont desktopFontOf(double points, int pixels = 0)
{
    QFont font(QStringLiteral("Sans Serif"));
    if (pixels > 0)
        font.setPixelSize(pixels);
    else
        font.setPointSizeF(points);
    return font;
}

// The theme at a desktop font for one test, the platform's again afterwards.
class ThemeScaleTest : public KitTest {
protected:
    void TearDown() override
    {
        KitTest::TearDown();
        restoreDesktopFont();
    }
};

TEST(ThemeTextScale, FollowsTheDesktopFontWithinItsBounds)
{
    struct Case {
        const char* font;
        QFont desktop;
        double scale;
    };
    const Case cases[] = {
        {"Qt's own 9 pt", desktopFontOf(9), 1.0},
        {"KDE's 10 pt", desktopFontOf(10), 10.0 / 9},
        {"a larger 14.4 pt", desktopFontOf(14.4), 1.6},
        {"a smaller 7.2 pt", desktopFontOf(7.2), 0.8},
        {"12 px, as 9 pt", desktopFontOf(0, 12), 1.0},
        {"3 pt, bounded to 6", desktopFontOf(3), 6.0 / 9},
        {"200 pt, bounded to 48", desktopFontOf(200), 48.0 / 9},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(theme::textScaleFor(c.desktop), c.scale) << c.font;
}

// A weight is asked for as the face that draws it: the nearer face's weight, unless two faces are
// as near or Qt would embolden a lighter face for it.
TEST(ThemeWeights, AWeightIsAskedForAsTheFaceThatDrawsIt)
{
    struct Case {
        const char* what;
        QList<int> faces;
        QFont::Weight wanted;
        QFont::Weight asked;
    };
    const QList<int> regularAndBold{QFont::Normal, QFont::Bold};
    const Case cases[] = {
        {"medium drawn regular", regularAndBold, QFont::Medium, QFont::Normal},
        {"semibold drawn bold", regularAndBold, QFont::DemiBold, QFont::Bold},
        {"a face's own weight", regularAndBold, QFont::Bold, QFont::Bold},
        {"light drawn regular", regularAndBold, QFont::Light, QFont::Normal},
        {"black drawn bold", regularAndBold, QFont::Black, QFont::Bold},
        {"as near to both", regularAndBold, QFont::Weight(550), QFont::Weight(550)},
        {"semibold of a family with it", {QFont::Normal, QFont::DemiBold, QFont::Bold}, QFont::DemiBold, QFont::DemiBold},
        {"bold emboldened from regular", {QFont::Normal}, QFont::Bold, QFont::Bold},
        {"semibold drawn regular", {QFont::Normal}, QFont::DemiBold, QFont::Normal},
        {"no face known", {}, QFont::Medium, QFont::Medium},
    };
    for (const Case& c : cases)
        EXPECT_EQ(theme::drawnWeight(c.wanted, c.faces), c.asked) << c.what;
}

// The text roles' fonts, which widgets that paint their own text (the timeline's ruler) use, are
// made again when the desktop font changes.
TEST_F(ThemeScaleTest, TheTextRolesFontsFollowTheDesktopFont)
{
    EXPECT_EQ(theme::roleFont(theme::TextRole::Caption).pixelSize(), 12);
    EXPECT_EQ(theme::roleFont(theme::TextRole::Title).pixelSize(), theme::kTitleLarge);
    EXPECT_EQ(theme::roleFont(theme::TextRole::Title).weight(), theme::drawnWeight(QFont::DemiBold));
    EXPECT_TRUE(theme::roleFont(theme::TextRole::Done).strikeOut());
    useDesktopFont(desktopFontOf(14.4));
    EXPECT_EQ(theme::roleFont(theme::TextRole::Caption).pixelSize(), theme::scaled(12));
    EXPECT_EQ(theme::roleFont(theme::TextRole::Caption).pixelSize(), 19);
    restoreDesktopFont();
    EXPECT_EQ(theme::roleFont(theme::TextRole::Caption).pixelSize(), 12);
}

TEST_F(ThemeScaleTest, TheApplicationFontAndButtonsGrowWithTheDesktopFont)
{
    auto measure = [this] {
        auto* button = new QPushButton(QStringLiteral("新建任务"), window.get());
        button->ensurePolished();
        const QSize size = button->sizeHint();
        delete button;
        return size;
    };
    const QSize reference = measure();
    EXPECT_EQ(QApplication::font().pixelSize(), theme::kBodyMedium);
    useDesktopFont(desktopFontOf(14.4));
    EXPECT_EQ(QApplication::font().pixelSize(), 22);
    const QSize large = measure();
    EXPECT_NEAR(double(large.width()) / reference.width(), 1.6, 0.1);
    EXPECT_NEAR(double(large.height()) / reference.height(), 1.6, 0.1);
}

TEST_F(ThemeScaleTest, TheDatePickerFitsANarrowWindowAtALargeFont)
{
    useDesktopFont(desktopFontOf(14.4));
    window->resize(390, 700);
    flushEvents();
    auto picked = DatePickerDialog::pick(window.get(), QStringLiteral("选择截止日期"), QDate(2026, 9, 14));
    auto* dialog = waitForDialog<DatePickerDialog>();
    ASSERT_NE(dialog, nullptr);
    flushEvents();
    const QRect area = window->geometry();
    EXPECT_LE(dialog->width(), area.width() - 2 * 16);
    EXPECT_TRUE(area.contains(dialog->frameGeometry())) << "inside the window";
    // The calendar gave up some of its text size to fit; the field above it kept the desktop's.
    auto* calendar = dialog->calendar();
    EXPECT_LE(calendar->minimumSizeHint().width(), calendar->width());
    EXPECT_LT(QFontInfo(calendar->font()).pixelSize(), QApplication::font().pixelSize());
    dialog->reject();
    EXPECT_FALSE(await(std::move(picked)).has_value());
}

// Labels of every text role made before a change of the desktop's font are drawn in the role's
// shared font at the new size afterwards, as are labels made after it.
TEST_F(ThemeScaleTest, EveryTextRoleFollowsADesktopFontChangeWhileShown)
{
    struct Role {
        theme::TextRole role;
        int pixels;
        QFont::Weight weight;
        bool struckOut;
    };
    const Role roles[] = {
        {theme::TextRole::Headline, theme::kHeadlineMedium, QFont::Bold, false},
        {theme::TextRole::Title, theme::kTitleLarge, QFont::DemiBold, false},
        {theme::TextRole::Subtitle, theme::kTitleMedium, QFont::DemiBold, false},
        {theme::TextRole::Body, theme::kBodyLarge, QFont::Normal, false},
        {theme::TextRole::Hint, 13, QFont::Normal, false},
        {theme::TextRole::Error, theme::kBodyMedium, QFont::Normal, false},
        {theme::TextRole::Done, theme::kBodyLarge, QFont::Normal, true},
    };
    auto* column = new QVBoxLayout(window.get());
    const auto makeLabels = [&] {
        QList<QLabel*> labels;
        for (const Role& role : roles) {
            auto* label = new QLabel(QStringLiteral("今日待办"), window.get());
            theme::setTextRole(label, role.role);
            column->addWidget(label);
            label->show();
            labels.append(label);
        }
        flushEvents();
        return labels;
    };
    const auto expectRoles = [&](const QList<QLabel*>& labels, double scale) {
        for (qsizetype i = 0; i < labels.size(); ++i) {
            const Role& role = roles[i];
            SCOPED_TRACE(int(role.role));
            const QFont& shared = theme::roleFont(role.role);
            EXPECT_EQ(shared.pixelSize(), qRound(role.pixels * scale));
            EXPECT_EQ(shared.weight(), theme::drawnWeight(role.weight));
            EXPECT_EQ(shared.strikeOut(), role.struckOut);
            const QFont drawn = labels[i]->font();
            EXPECT_EQ(QFontInfo(drawn).pixelSize(), shared.pixelSize());
            EXPECT_EQ(drawn.weight(), shared.weight());
            EXPECT_EQ(drawn.strikeOut(), shared.strikeOut());
            EXPECT_EQ(drawn.families(), shared.families());
        }
    };
    const QList<QLabel*> before = makeLabels();
    const QFont* headline = &theme::roleFont(theme::TextRole::Headline);
    expectRoles(before, 1.0);
    useDesktopFont(desktopFontOf(theme::kReferencePointSize * 1.6));
    flushEvents();
    EXPECT_EQ(&theme::roleFont(theme::TextRole::Headline), headline) << "one shared font per role";
    expectRoles(before, 1.6);
    expectRoles(makeLabels(), 1.6);
    restoreDesktopFont();
    flushEvents();
    expectRoles(before, 1.0);
}

// The desktop's font changed while the program runs: when the platform tells the windows of the
// changed theme, the theme takes the new text size, and the shown text follows.
TEST_F(ThemeScaleTest, ADesktopFontChangeIsTakenWhenThePlatformTellsTheWindows)
{
    auto* label = new QLabel(QStringLiteral("今日待办"), window.get());
    theme::setTextRole(label, theme::TextRole::Hint);
    label->show();
    flushEvents();
    ASSERT_EQ(QFontInfo(label->font()).pixelSize(), 13);
    theme::setDesktopFontForTesting(desktopFontOf(theme::kReferencePointSize * 1.6));
    flushEvents();
    EXPECT_DOUBLE_EQ(theme::textScale(), 1.0) << "taken before the platform told of a change";
    ASSERT_NE(window->windowHandle(), nullptr);
    QEvent change(QEvent::ThemeChange);
    QCoreApplication::sendEvent(window->windowHandle(), &change);
    EXPECT_TRUE(QTest::qWaitFor([] { return theme::textScale() == 1.6; }, 2000));
    flushEvents();
    EXPECT_EQ(QFontInfo(label->font()).pixelSize(), 21);
    EXPECT_EQ(QApplication::font().pixelSize(), 22);
}

// Three segments that fit side by side at the reference font do not at 1.6 times it in a 390 px
// window: they stand one below the other, each label whole, and join again when there is room.
TEST_F(ThemeScaleTest, ASegmentedSwitchTooWideForANarrowWindowStacksItsSegments)
{
    useDesktopFont(desktopFontOf(theme::kReferencePointSize * 1.6));
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(20, 20, 20, 20);
    auto* tabs = new SegmentedSwitch(window.get());
    tabs->setOptions({{QStringLiteral("a"), QStringLiteral("校验与变化"), QStringLiteral("tab-a"), {}},
                      {QStringLiteral("b"), QStringLiteral("课次变化"), QStringLiteral("tab-b"), {}},
                      {QStringLiteral("c"), QStringLiteral("日 / 周预览"), QStringLiteral("tab-c"), {}}});
    tabs->setExpanding(true);
    column->addWidget(tabs);
    column->addStretch();
    const auto segmentsWhole = [&] {
        for (const QString& key : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
            QPushButton* segment = tabs->segment(key);
            EXPECT_GE(segment->width(), segment->sizeHint().width()) << key.toStdString();
            EXPECT_TRUE(window->rect().contains(segment->geometry().translated(tabs->pos())))
                << key.toStdString();
        }
    };

    window->resize(390, 700);
    window->show();
    flushEvents();
    EXPECT_EQ(window->width(), 390) << "the switch does not hold the window wider";
    EXPECT_TRUE(tabs->stacked());
    segmentsWhole();
    EXPECT_GT(tabs->segment(QStringLiteral("b"))->y(), tabs->segment(QStringLiteral("a"))->y());
    EXPECT_EQ(tabs->segment(QStringLiteral("a"))->property("segment").toString(), QStringLiteral("only"));
    saveScreenshot(window->grab().toImage(), QStringLiteral("widgets"), QStringLiteral("segments-stacked-large-font"),
                   390);

    window->resize(1120, 700);
    flushEvents();
    EXPECT_FALSE(tabs->stacked());
    segmentsWhole();
    EXPECT_EQ(tabs->segment(QStringLiteral("b"))->y(), tabs->segment(QStringLiteral("a"))->y());
    EXPECT_EQ(tabs->segment(QStringLiteral("a"))->property("segment").toString(), QStringLiteral("first"));
}

} // namespace
