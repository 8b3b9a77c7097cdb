// Keyboard focus can be seen: every focusable control of the kit looks different while it has
// the focus (the theme's ring), and keeps its size, so nothing moves as the focus goes by.
#include "support/widget_driver.h"
#include "ui/home/home_navigation.h"
#include "ui/look/theme.h"
#include "ui/widgets/card.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/collapsible_section.h"
#include "ui/widgets/colour_swatch.h"
#include "ui/widgets/counter_tile.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/search_field.h"
#include "ui/widgets/segmented_switch.h"
#include "ui/widgets/time_picker_dialog.h"
#include "ui/widgets/toggle_switch.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace velorin;
using namespace velorin::test;

namespace {

// Builds the control into the column and answers the widget that takes the focus.
struct FocusRingCase {
    const char* control;
    // The widget answered may be only a part of what goes into the column, such as one segment of
    // a switch or the header of a section. That part is the one given the focus and compared.
    std::function<QWidget*(QWidget* parent, QVBoxLayout* column)> build;
};

// Without a kind the button keeps the look it has from the application's theme alone, which is
// what the "plain button" row is after.
QPushButton* ringButton(QWidget* parent, const QString& text, std::optional<theme::ButtonKind> kind,
                        bool compact = false)
{
    auto* button = new QPushButton(text, parent);
    // An auto-default button may be given a frame or extra room of its own by the style, which
    // would mix with the ring being measured.
    button->setAutoDefault(false);
    // Set before the button is first shown, since a style sheet does not read a changed property
    // again by itself once the widget has been polished.
    if (compact)
        button->setProperty("compact", true);
    if (kind)
        theme::setButtonKind(button, *kind);
    return button;
}

// The list is built on the first call and then shared. Its rows hold no widgets: a control is
// created when build runs, with the window of that moment as its parent.
const QList<FocusRingCase>& focusRingCases()
{
    using Kind = theme::ButtonKind;
    static const QList<FocusRingCase> cases{
        {"plain button",
         [](QWidget* p, QVBoxLayout* c) {
             // The only row without a kind.
             auto* b = ringButton(p, QStringLiteral("暂不登录，仅本机使用"), std::nullopt);
             c->addWidget(b);
             return b;
         }},
        {"filled button",
         [](QWidget* p, QVBoxLayout* c) {
             auto* b = ringButton(p, QStringLiteral("新建任务"), Kind::Filled);
             c->addWidget(b);
             return b;
         }},
        {"filled compact button",
         [](QWidget* p, QVBoxLayout* c) {
             auto* b = ringButton(p, QStringLiteral("保存任务"), Kind::Filled, true);
             c->addWidget(b);
             return b;
         }},
        {"outlined button",
         [](QWidget* p, QVBoxLayout* c) {
             auto* b = ringButton(p, QStringLiteral("重置日程筛选"), Kind::Outlined);
             c->addWidget(b);
             return b;
         }},
        {"outlined compact button",
         [](QWidget* p, QVBoxLayout* c) {
             auto* b = ringButton(p, QStringLiteral("开始时间"), Kind::Outlined, true);
             c->addWidget(b);
             return b;
         }},
        {"text button",
         [](QWidget* p, QVBoxLayout* c) {
             auto* b = ringButton(p, QStringLiteral("回到今天"), Kind::Text);
             c->addWidget(b);
             return b;
         }},
        {"tonal button",
         [](QWidget* p, QVBoxLayout* c) {
             auto* b = ringButton(p, QStringLiteral("重试"), Kind::Tonal);
             c->addWidget(b);
             return b;
         }},
        {"danger button",
         [](QWidget* p, QVBoxLayout* c) {
             auto* b = ringButton(p, QStringLiteral("删除"), Kind::Danger, true);
             c->addWidget(b);
             return b;
         }},
        {"first segment",
         [](QWidget* p, QVBoxLayout* c) {
             // The segments take the focus, not the switch around them. The first, last and middle
             // ones have rows of their own because each has neighbours on different sides.
             auto* views = new SegmentedSwitch(p);
             views->setOptions({{"day", QStringLiteral("日视图")}, {"week", QStringLiteral("周视图")}});
             c->addWidget(views);
             return static_cast<QWidget*>(views->segment("day"));
         }},
        {"last segment",
         [](QWidget* p, QVBoxLayout* c) {
             auto* views = new SegmentedSwitch(p);
             views->setOptions({{"all", QStringLiteral("全部任务")}, {"done", QStringLiteral("已完成")}});
             c->addWidget(views);
             return static_cast<QWidget*>(views->segment("done"));
         }},
        {"middle segment",
         [](QWidget* p, QVBoxLayout* c) {
             // Three options, so that sessions has a neighbour on both sides.
             auto* tabs = new SegmentedSwitch(p);
             tabs->setOptions({{"check", QStringLiteral("校验与变化")},
                               {"sessions", QStringLiteral("课次变化")},
                               {"timetable", QStringLiteral("日 / 周预览")}});
             c->addWidget(tabs);
             return static_cast<QWidget*>(tabs->segment("sessions"));
         }},
        {"section header",
         [](QWidget* p, QVBoxLayout* c) {
             // Only the header is compared; the section itself does not have to change.
             auto* section = new CollapsibleSection(QStringLiteral("筛选日程"), false, p);
             c->addWidget(section);
             return static_cast<QWidget*>(section->header());
         }},
        {"icon button",
         [](QWidget* p, QVBoxLayout* c) {
             auto* b = new IconButton(QStringLiteral("chevron_left"), QStringLiteral("前一天"), p);
             c->addWidget(b);
             return static_cast<QWidget*>(b);
         }},
        {"filter chip",
         [](QWidget* p, QVBoxLayout* c) {
             auto* chip = new Chip(QStringLiteral("已逾期"), Chip::Style::Filter, p);
             c->addWidget(chip);
             return static_cast<QWidget*>(chip);
         }},
        {"chosen filter chip",
         [](QWidget* p, QVBoxLayout* c) {
             auto* chip = new Chip(QStringLiteral("全部分类"), Chip::Style::Filter, p);
             // Checked before either picture is taken, so the chosen look is in both and only the
             // focus can make the difference. The chosen swatch and the selected bottom bar entry
             // below work the same way.
             chip->setChecked(true);
             c->addWidget(chip);
             return static_cast<QWidget*>(chip);
         }},
        {"action chip",
         [](QWidget* p, QVBoxLayout* c) {
             auto* chip = new Chip(QStringLiteral("高等数学"), Chip::Style::Action, p);
             c->addWidget(chip);
             return static_cast<QWidget*>(chip);
         }},
        {"clickable card",
         [](QWidget* p, QVBoxLayout* c) {
             // The card is tested in its clickable form, as the test needs it to take the keyboard
             // focus. The label gives it some content to draw the ring around.
             auto* card = new Card(p);
             card->contentLayout()->addWidget(new QLabel(QStringLiteral("高等数学"), card));
             card->setClickable(true);
             c->addWidget(card);
             return static_cast<QWidget*>(card);
         }},
        {"counter tile",
         [](QWidget* p, QVBoxLayout* c) {
             auto* tile = new CounterTile(QStringLiteral("warning"), QStringLiteral("已逾期"), p);
             c->addWidget(tile);
             return static_cast<QWidget*>(tile);
         }},
        {"switch",
         [](QWidget* p, QVBoxLayout* c) {
             auto* s = new ToggleSwitch(p);
             c->addWidget(s);
             return static_cast<QWidget*>(s);
         }},
        {"chosen colour swatch",
         [](QWidget* p, QVBoxLayout* c) {
             auto* swatch = new ColourSwatch(QColor("#5c9273"), p, 32);
             swatch->setChecked(true);
             c->addWidget(swatch);
             return static_cast<QWidget*>(swatch);
         }},
        {"colour swatch",
         [](QWidget* p, QVBoxLayout* c) {
             auto* s = new ColourSwatch(QColor("#5c9273"), p, 32);
             c->addWidget(s);
             return static_cast<QWidget*>(s);
         }},
        {"search field",
         [](QWidget* p, QVBoxLayout* c) {
             auto* f = new SearchField(p);
             c->addWidget(f);
             return static_cast<QWidget*>(f);
         }},
        {"combo box",
         [](QWidget* p, QVBoxLayout* c) {
             auto* box = new ElidedComboBox(p);
             // The first option has an empty key, and the box is compared with its list closed.
             box->setOptions({{"", QStringLiteral("全部课程与未关联任务")}, {"c1", QStringLiteral("高等数学")}});
             c->addWidget(box);
             return static_cast<QWidget*>(box);
         }},
        {"check box",
         [](QWidget* p, QVBoxLayout* c) {
             auto* b = new QCheckBox(QStringLiteral("显示已取消课次"), p);
             c->addWidget(b);
             return static_cast<QWidget*>(b);
         }},
        {"sidebar entry",
         [](QWidget* p, QVBoxLayout* c) {
             // Takes the third of the home sections, so homeSections() must have at least three.
             auto* entry = new HomeNavButton(homeSections().at(2), HomeNavButton::Form::Row, p);
             c->addWidget(entry);
             return static_cast<QWidget*>(entry);
         }},
        {"bottom bar entry",
         [](QWidget* p, QVBoxLayout* c) {
             auto* entry = new HomeNavButton(homeSections().at(0), HomeNavButton::Form::Destination, p);
             entry->setSelected(true);
             c->addWidget(entry);
             return static_cast<QWidget*>(entry);
         }},
    };
    return cases;
}

// Counts the pixels that differ between two pictures. Pictures of unequal size cannot be compared
// point by point, so the whole area of the first counts as changed: 100 by 20 gives 2000. The
// callers check separately that the size stayed the same.
int changedPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int changed = 0;
    // Each comparison adds 1 when the colours differ and 0 when they are equal, however small the
    // difference is.
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            changed += a.pixel(x, y) != b.pixel(x, y);
    }
    return changed;
}

// There is no SetUp: a test calls open(), adds its control, shows and activates the window, and
// only then compares. A window still open at the end goes with the fixture.
class FocusRingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
            theme::apply(*application);
    }

    // A window of the page's colour with a field that holds the focus while the control has none.
    void open()
    {
        // An earlier window is replaced, and the column and the field are set anew with it, so
        // pointers taken before this call are no longer valid.
        window = std::make_unique<QWidget>();
        theme::setPanelKind(window.get(), theme::PanelKind::Page);
        // A plain QWidget does not paint a background from a style sheet without this attribute.
        window->setAttribute(Qt::WA_StyledBackground);
        column = new QVBoxLayout(window.get());
        elsewhere = new QLineEdit(window.get());
        elsewhere->setAccessibleName(QStringLiteral("别处"));
        column->addWidget(elsewhere);
    }

    // The control drawn without and with the focus; its size must not change.
    void compare(QWidget* control, const char* what)
    {
        // The window must already be shown and active, as hasFocus() is false in an inactive one.
        // A failed ASSERT in here leaves only this function, not the test that called it.
        SCOPED_TRACE(what);
        // As after the keyboard has moved the focus in this window: some styles draw the focus
        // only then.
        window->setAttribute(Qt::WA_KeyboardFocusChange);
        // A window may hand its focus to the control when it is activated, so the field takes it
        // first; otherwise the plain picture could already show the ring.
        elsewhere->setFocus(Qt::TabFocusReason);
        flushEvents();
        ASSERT_FALSE(control->hasFocus());
        // Both sizes are noted before the focus arrives. A hint that grew would move the
        // neighbours at the next layout even if the size itself had not changed yet.
        const QSize hint = control->sizeHint();
        const QSize size = control->size();
        // The picture holds just the control's own rectangle, so a ring drawn outside it would not
        // be counted.
        const QImage plain = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        flushEvents();
        ASSERT_TRUE(control->hasFocus());
        // The limit is a third of the outline. For a control of 120 by 40 that is 2 * 160 / 3 =
        // 106 pixels, while a ring one pixel wide changes about 316, so a blinking text cursor
        // alone would not pass for a ring.
        const QImage focused = control->grab().toImage();
        // The ring runs along the whole edge: well over a few stray pixels.
        EXPECT_GT(changedPixels(plain, focused), 2 * (size.width() + size.height()) / 3);
        EXPECT_EQ(control->sizeHint(), hint);
        EXPECT_EQ(control->size(), size);
    }

    std::unique_ptr<QWidget> window;
    // The column and the field below belong to the window and are gone once it is reset, until
    // open() makes new ones.
    QVBoxLayout* column = nullptr;
    QLineEdit* elsewhere = nullptr;
};

// Each control gets a fresh window, so neither the focus nor the layout of one row can affect the
// next.
TEST_F(FocusRingTest, EveryFocusableKitControlShowsTheFocusWithoutMoving)
{
    for (const FocusRingCase& row : focusRingCases()) {
        open();
        QWidget* control = row.build(window.get(), column);
        // Takes up the spare height, so the control is not stretched to fill the window.
        column->addStretch(1);
        window->resize(480, 360);
        window->show();
        window->activateWindow();
        // Without an active window no control would get the focus and the comparison would mean
        // nothing, so the test stops here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        compare(control, row.control);
        window.reset();
        flushEvents();
    }
}

TEST_F(FocusRingTest, TheTimePickersColumnsShowWhichHasTheFocus)
{
    // Shown directly, without a task or an owner window, as only its look matters; the test owns
    // it.
    auto dialog = std::make_unique<TimePickerDialog>(QStringLiteral("开始时间"), QTime(9, 30));
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    flushEvents();
    auto* hours = findByName<QListWidget>(dialog.get(), QStringLiteral("time-picker-hours"));
    auto* minutes = findByName<QListWidget>(dialog.get(), QStringLiteral("time-picker-minutes"));
    ASSERT_NE(hours, nullptr);
    ASSERT_NE(minutes, nullptr);
    // Each list is first drawn while the other has the focus, then with the focus itself. For the
    // hours: focus the minutes, take the picture, focus the hours, take the second one.
    for (QListWidget* column : {hours, minutes}) {
        QListWidget* other = column == hours ? minutes : hours;
        other->setFocus(Qt::TabFocusReason);
        flushEvents();
        const QImage plain = column->grab().toImage();
        const QSize size = column->size();
        column->setFocus(Qt::TabFocusReason);
        flushEvents();
        ASSERT_TRUE(column->hasFocus());
        // Stricter than for the other controls: half the outline instead of a third. A list of 80
        // by 200 needs more than 280 changed pixels, where compare() would ask for more than 186.
        EXPECT_GT(changedPixels(plain, column->grab().toImage()), size.width() + size.height());
        EXPECT_EQ(column->size(), size);
    }
}

} // namespace

namespace {

TEST_F(FocusRingTest, AClickOnAButtonLeavesTheFocusWhereItWas)
{
    // The ring shows where the keyboard is; a mouse click does not move it onto a button.
    open();
    // ringButton sets no focus policy, so the one checked at the end is not of this test's making.
    auto* button = ringButton(window.get(), QStringLiteral("保存任务"), theme::ButtonKind::Filled);
    column->addWidget(button);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The field must hold the focus before the click, or there would be nothing to keep.
    elsewhere->setFocus(Qt::TabFocusReason);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    clickCentre(button);
    flushEvents();
    // Shows that the click did reach the button; a click that missed would leave the focus alone
    // as well.
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(elsewhere->hasFocus());
    // With this policy Tab still reaches the button, while a click does not give it the focus.
    EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
}

} // namespace
