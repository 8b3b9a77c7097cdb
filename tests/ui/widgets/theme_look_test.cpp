// The theme's look, drawn: the controls and every kind of the kit (each button kind, frame kind
// and text role, found by walking the kinds, so a new kind without a picture fails here by its
// name) in each of their states (normal, hover, focus, pressed, disabled, checked where it
// applies), and the tooltip, at the reference and a large desktop font, compared with the
// pictures in look/ within a small tolerance. The pictures hold the look as
// it was agreed; a change of the look rewrites them on purpose:
//   VELORIN_WRITE_LOOK=<folder> build/default/tests/ui_widgets --gtest_filter='ThemeLook*'
// writes the pictures into the folder instead of comparing (then look at them and copy them in).

#include "support/desktop_font.h"
#include "support/widget_driver.h"
#include "ui/look/looks.h"
#include "ui/look/theme.h"
#include "ui/widgets/card.h"
#include "ui/widgets/collapsible_section.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/segmented_switch.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QCursor>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <memory>

using namespace velorin;
using namespace velorin::test;

namespace {

// Draws each control in each of its states, joins the states into one strip and compares the strip
// with a stored picture. A LookCase pairs a builder with its states; lookCases lists them, draw
// shows one in a fresh window and applies giveState, strip joins the results and compare judges or
// writes them. Further tests count pixels directly for boxes seen in part, for page fills and for
// unknown kinds. The theme is applied once for the suite, while window and desktop font are reset
// after each test. A control gets its state only after its window is active, as focus depends on
// that.
enum class LookState { Normal, Hover, Focus, Pressed, Disabled, Checked, Invalid };

// The names appear only in failure messages, joined in the order of the strip, so that a differing
// cell can be told by its place from the left.
const char* lookStateName(LookState state)
{
    switch (state) {
    case LookState::Normal: return "normal";
    case LookState::Hover: return "hover";
    case LookState::Focus: return "focus";
    case LookState::Pressed: return "pressed";
    case LookState::Disabled: return "disabled";
    case LookState::Checked: return "checked";
    case LookState::Invalid: return "invalid";
    }
    return "normal";
}

// Builds the control into the cell and answers the widget the state is given to.
struct LookCase {
    // Also the stem of the picture's file name: "segments" is compared with segments.png, and with
    // segments-large.png at the large font. Renaming a case means renaming its pictures.
    std::string name;
    // Called once for every state, so it must make a new control each time, with the given cell as
    // its ancestor; draw climbs from the answer up to that cell.
    std::function<QWidget*(QWidget* cell)> build;
    // The order is the order of the cells in the strip. Adding, removing or reordering states
    // changes the picture.
    QList<LookState> states;
};

// Without a kind the property is left unset, and the button then shows the theme's default look,
// as the plain-button case needs it.
QPushButton* lookButton(QWidget* cell, const QString& text, std::optional<theme::ButtonKind> kind, bool compact = false)
{
    auto* button = new QPushButton(text, cell);
    // Some styles give an auto-default button extra room or a frame of its own; switched off, this
    // cannot get into the pictures.
    button->setAutoDefault(false);
    if (compact)
        button->setProperty("compact", true);
    if (kind)
        theme::setButtonKind(button, *kind);
    return button;
}

// The words of each kind's button and whether it is drawn compact (as the screens use it).
std::pair<QString, bool> buttonSample(theme::ButtonKind kind)
{
    using Kind = theme::ButtonKind;
    switch (kind) {
    case Kind::Filled: return {QStringLiteral("新建任务"), false};
    case Kind::Outlined: return {QStringLiteral("重置筛选"), false};
    case Kind::Text: return {QStringLiteral("回到今天"), false};
    case Kind::Tonal: return {QStringLiteral("暂不登录"), false};
    case Kind::Danger: return {QStringLiteral("删除"), true};
    case Kind::DangerText: return {QStringLiteral("删除课程"), false};
    case Kind::Entry: return {QStringLiteral("开始时间 · 2026-09-01 08:00"), false};
    case Kind::MenuEntry: return {QStringLiteral("复制任务"), false};
    }
    // Reached by a kind without a case above. It still gets a button with words on it, so there is
    // something to draw and compare.
    return {QStringLiteral("按钮"), false};
}

// The words in each text role.
QString roleSample(theme::TextRole role)
{
    using Role = theme::TextRole;
    switch (role) {
    case Role::Headline: return QStringLiteral("今日");
    case Role::Title: return QStringLiteral("本周安排");
    case Role::Body: return QStringLiteral("阅读第三章");
    case Role::Hint: return QStringLiteral("共 3 项");
    case Role::Error: return QStringLiteral("保存失败");
    case Role::Subtitle: return QStringLiteral("即将到期");
    case Role::Done: return QStringLiteral("已完成的任务");
    case Role::Warning: return QStringLiteral("时间重叠");
    case Role::Accent: return QStringLiteral("已取消导入");
    case Role::Caption: return QStringLiteral("更新于 9 月 1 日");
    case Role::PlanWarning: return QStringLiteral("⚠ 课次时间重叠");
    }
    return QString();
}

// One case for each button kind and each panel kind, built from the theme's own names, so that the
// list needs no upkeep when a kind is added.
QList<LookCase> kindCases()
{
    using S = LookState;
    // The pictures are named "<kind>-button" and "<kind>-panel".
    QList<LookCase> cases;
    // The walk ends at the first number for which nameOf answers null. It therefore relies on the
    // kinds being numbered from 0 without a gap; anything after a gap would not be drawn.
    for (int i = 0; theme::looks::nameOf(theme::ButtonKind(i)); ++i) {
        const auto kind = theme::ButtonKind(i);

        // A menu entry is pictured without a pressed cell, so its strip has four cells where the
        // other kinds have five.
        const QList<S> states = kind == theme::ButtonKind::MenuEntry
                                    ? QList<S>{S::Normal, S::Hover, S::Focus, S::Disabled}
                                    : QList<S>{S::Normal, S::Hover, S::Focus, S::Pressed, S::Disabled};
        // The builder runs long after this loop has moved on, so it keeps its own copy of the
        // kind.
        cases.append({std::string(theme::looks::nameOf(kind)) + "-button",
                      [kind](QWidget* c) {
                          const auto [text, compact] = buttonSample(kind);
                          QPushButton* button = lookButton(c, text, kind, compact);
                          // These two are given a width, 240 and 160, so that their pictures show
                          // how the text sits in a button wider than its words need.
                          if (kind == theme::ButtonKind::MenuEntry || kind == theme::ButtonKind::Entry)
                              button->setFixedWidth(kind == theme::ButtonKind::Entry ? 240 : 160);
                          return static_cast<QWidget*>(button);
                      },
                      states});
    }
    for (int i = 0; theme::looks::nameOf(theme::PanelKind(i)); ++i) {
        const auto kind = theme::PanelKind(i);
        cases.append({std::string(theme::looks::nameOf(kind)) + "-panel",
                      [kind](QWidget* c) {
                          auto* frame = new QFrame(c);
                          // Tile is the one kind given a Window colour here, a green at alpha 40
                          // of 255, so that its picture shows a tinted fill on the page's colour.
                          if (kind == theme::PanelKind::Tile)
                              theme::setColour(frame, QPalette::Window, theme::withAlpha(QColor(0x5C, 0x92, 0x73), 40));
                          theme::setPanelKind(frame, kind);
                          // The divider leaves early: a layout with a label inside would give the
                          // line the height of a text.
                          if (kind == theme::PanelKind::Divider) {
                              frame->setFixedWidth(120);
                              return static_cast<QWidget*>(frame);
                          }
                          auto* layout = new QVBoxLayout(frame);
                          layout->setContentsMargins(12, 8, 12, 8);
                          layout->addWidget(new QLabel(QStringLiteral("高等数学"), frame));
                          frame->setFixedWidth(140);
                          return static_cast<QWidget*>(frame);
                      },
                      {S::Normal}});
    }
    return cases;
}

// Puts the hand-written cases after the walked kinds. These cover whole controls, compact variants
// and small compositions that a kind alone does not show.
QList<LookCase> lookCases()
{
    using Kind = theme::ButtonKind;
    using S = LookState;
    const QList<S> button{S::Normal, S::Hover, S::Focus, S::Pressed, S::Disabled};
    QList<LookCase> cases = kindCases();
    cases += QList<LookCase>{
        {"plain-button", [](QWidget* c) { return lookButton(c, QStringLiteral("暂不登录"), std::nullopt); }, button},
        {"filled-compact-button",
         [](QWidget* c) { return lookButton(c, QStringLiteral("保存"), Kind::Filled, true); },
         {S::Normal, S::Focus}},
        {"outlined-compact-button",
         [](QWidget* c) { return lookButton(c, QStringLiteral("开始时间"), Kind::Outlined, true); },
         {S::Normal, S::Hover, S::Focus}},
        {"segments",
         [](QWidget* c) {
             auto* tabs = new SegmentedSwitch(c);
             tabs->setOptions({{QStringLiteral("a"), QStringLiteral("校验")},
                               {QStringLiteral("b"), QStringLiteral("课次变化")},
                               {QStringLiteral("c"), QStringLiteral("预览")}});
             // The middle of three segments is answered, so the one that changes state has a
             // neighbour on either side. The picture still holds the entire switch.
             return static_cast<QWidget*>(tabs->segment(QStringLiteral("b")));
         },
         {S::Normal, S::Hover, S::Focus, S::Checked, S::Disabled}},
        {"section-header",
         [](QWidget* c) {
             auto* section = new CollapsibleSection(QStringLiteral("筛选日程"), false, c);
             section->setFixedWidth(220);
             // Only the header takes the state, but draw climbs from it to the widget directly in
             // the cell, so the section is what gets laid out and pictured.
             return static_cast<QWidget*>(section->header());
         },
         {S::Normal, S::Hover, S::Focus, S::Checked}},
        {"icon-button",
         [](QWidget* c) {
             return static_cast<QWidget*>(new IconButton(QStringLiteral("chevron_left"), QStringLiteral("前一天"), c));
         },
         {S::Normal, S::Hover, S::Focus, S::Disabled}},
        {"line-edit",
         [](QWidget* c) {
             auto* field = new QLineEdit(QStringLiteral("高等数学作业"), c);
             field->setFixedWidth(180);
             return static_cast<QWidget*>(field);
         },
         {S::Normal, S::Hover, S::Focus, S::Disabled, S::Invalid}},
        {"placeholder-field",
         [](QWidget* c) {
             auto* field = new QLineEdit(c);
             // A line edit shows its placeholder only while it is empty, so this field is given no
             // text, unlike the one above.
             field->setPlaceholderText(QStringLiteral("搜索任务"));
             field->setFixedWidth(180);
             return static_cast<QWidget*>(field);
         },
         {S::Normal}},
        {"text-area",
         [](QWidget* c) {
             auto* area = new QPlainTextEdit(QStringLiteral("第一行\n第二行"), c);
             area->setFixedSize(180, 80);
             return static_cast<QWidget*>(area);
         },
         {S::Normal, S::Focus, S::Disabled}},
        {"combo-box",
         [](QWidget* c) {
             auto* box = new ElidedComboBox(c);
             box->setOptions({{QString(), QStringLiteral("全部课程")}, {QStringLiteral("c1"), QStringLiteral("高等数学")}});
             return static_cast<QWidget*>(box);
         },
         {S::Normal, S::Hover, S::Focus, S::Disabled}},
        {"card",
         [](QWidget* c) {
             auto* card = new Card(c);
             card->contentLayout()->addWidget(new QLabel(QStringLiteral("高等数学"), card));
             card->setFixedWidth(160);
             return static_cast<QWidget*>(card);
         },
         {S::Normal}},
        {"clickable-card",
         [](QWidget* c) {
             auto* card = new Card(c);
             card->contentLayout()->addWidget(new QLabel(QStringLiteral("线性代数"), card));
             // This is what sets the case apart from the plain card, and the reason why it is also
             // drawn hovered and focused.
             card->setClickable(true);
             card->setFixedWidth(160);
             return static_cast<QWidget*>(card);
         },
         {S::Normal, S::Hover, S::Focus}},
        {"text-roles",
         [](QWidget* c) {
             auto* column = new QWidget(c);
             auto* layout = new QVBoxLayout(column);
             layout->setContentsMargins(0, 0, 0, 0);
             // All roles share one picture, one label below the other. A new role therefore makes
             // the column taller, and the comparison fails on the size.
             for (int i = 0; theme::looks::nameOf(theme::TextRole(i)); ++i) {
                 auto* label = new QLabel(roleSample(theme::TextRole(i)), column);
                 theme::setTextRole(label, theme::TextRole(i));
                 layout->addWidget(label);
             }
             // A label without a role and a divider close the column, so the default text is seen
             // right beside the roles.
             layout->addWidget(new QLabel(QStringLiteral("无角色的文字"), column));
             layout->addWidget(theme::divider(column));
             column->setFixedWidth(200);
             return column;
         },
         {S::Normal}},
        {"progress-bar",
         [](QWidget* c) {
             auto* bar = new QProgressBar(c);
             // A progress bar runs from 0 to 100 by default, so 40 fills about two fifths of its
             // 160 px and both the filled and the empty part are in the picture.
             bar->setValue(40);
             bar->setTextVisible(false);
             bar->setFixedWidth(160);
             return static_cast<QWidget*>(bar);
         },
         {S::Normal}},
        {"scroll-bar",
         [](QWidget* c) {
             auto* bar = new QScrollBar(Qt::Vertical, c);
             // With a page step of 40 on a range of 100, Qt makes the handle about 40 / 140 of the
             // groove. At value 30 it touches neither end, so both its ends and the groove around
             // it show.
             bar->setRange(0, 100);
             bar->setPageStep(40);
             bar->setValue(30);
             bar->setFixedHeight(120);
             return static_cast<QWidget*>(bar);
         },
         {S::Normal, S::Hover}},
        {"picker-column",
         [](QWidget* c) {
             auto* list = new QListWidget(c);
             list->setProperty("pickerColumn", true);
             list->addItems({QStringLiteral("08"), QStringLiteral("09"), QStringLiteral("10")});
             // Row 1 is the middle entry, so the chosen look is pictured with an ordinary entry
             // above and below it.
             list->setCurrentRow(1);
             list->setFixedSize(72, 110);
             return static_cast<QWidget*>(list);
         },
         {S::Normal, S::Focus}},
        {"timeline-box",
         [](QWidget* c) {
             auto* box = new QFrame(c);
             theme::setPanelKind(box, theme::PanelKind::Timeline);
             box->setFixedSize(120, 60);
             return static_cast<QWidget*>(box);
         },
         {S::Normal}},
        {"deadline-card",
         [](QWidget* c) {
             auto* card = new QFrame(c);
             theme::setPanelKind(card, theme::PanelKind::DeadlineOpen);
             auto* layout = new QVBoxLayout(card);
             layout->setContentsMargins(12, 8, 6, 8);
             auto* title = new QPushButton(QStringLiteral("提交实验报告"), card);
             title->setProperty("compact", true);
             // The title is a compact text button carrying a property of its own, and the overdue
             // label below has one too. The case pictures them together inside the card they
             // belong to.
             title->setProperty("deadlineTitle", true);
             theme::setButtonKind(title, Kind::Text);
             layout->addWidget(title, 0, Qt::AlignLeft);
             auto* overdue = new QLabel(QStringLiteral("已逾期"), card);
             overdue->setProperty("deadlineOverdue", true);
             theme::setTextRole(overdue, theme::TextRole::Body);
             layout->addWidget(overdue);
             card->setFixedWidth(180);
             return static_cast<QWidget*>(card);
         },
         {S::Normal}},
        {"snack-bar",
         [](QWidget* c) {
             auto* bar = new QFrame(c);
             theme::setPanelKind(bar, theme::PanelKind::SnackBar);
             auto* layout = new QHBoxLayout(bar);
             layout->setContentsMargins(16, 12, 16, 12);
             layout->addWidget(new QLabel(QStringLiteral("已保存"), bar));
             return static_cast<QWidget*>(bar);
         },
         {S::Normal}},
    };
    return cases;
}

// Gives the control its state; the focus only while the window is active.
void giveState(QWidget* control, LookState state)
{
    // Puts the control into a state by the means Qt itself offers, so the style sees the flags it
    // would see in use. A state that does not apply to the control, such as Pressed on something
    // that is no button, leaves it as it was.
    switch (state) {
    case LookState::Normal: break;
    case LookState::Hover:
        // The pointer over the control (a scroll bar's handle), as a mouse moving there puts it.
        if (auto* bar = qobject_cast<QScrollBar*>(control)) {
            // QScrollBar keeps its own way of filling this option protected, so the fields that
            // decide the handle's place are copied by hand. Leaving out the range or the page step
            // would give a wrong rectangle, and the pointer might land on the groove.
            QStyleOptionSlider option;
            option.initFrom(bar);
            option.orientation = bar->orientation();
            option.minimum = bar->minimum();
            option.maximum = bar->maximum();
            option.pageStep = bar->pageStep();
            option.sliderPosition = bar->sliderPosition();
            option.sliderValue = bar->value();
            const QRect handle =
                bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
            QTest::mouseMove(control, handle.center());
        } else {
            QTest::mouseMove(control, control->rect().center());
        }
        break;
    case LookState::Focus:
        // The attribute and the tab reason together make it look like keyboard focus to the style.
        // Focus given in another way may be drawn without a ring.
        control->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        control->setFocus(Qt::TabFocusReason);
        break;
    case LookState::Pressed:
        // setDown changes only the look: no click is sent, and the pointer stays outside, so
        // pressed is not mixed with hover.
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            button->setDown(true);
        break;
    case LookState::Disabled:
        control->setEnabled(false);
        break;
    case LookState::Checked:
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            // setChecked does nothing on a button that is not checkable, so this has to come
            // first.
            button->setCheckable(true);
            button->setChecked(true);
        }
        break;
    case LookState::Invalid:
        control->setProperty("invalid", true);
        // Changing a dynamic property does not make the style look at the widget again.
        // Unpolishing and polishing does, and without the pair the field could keep its normal
        // look.
        control->style()->unpolish(control);
        control->style()->polish(control);
        break;
    }
    control->update();
}

// Pixels whose colour moved by more than a faint edge's shading.
int differingPixels(const QImage& a, const QImage& b)
{
    // Both images must have the same size and 32 bits a pixel, as rows are read directly and the
    // bounds are taken from the first; compare makes sure of both beforehand.
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* left = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* right = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // The channel that moved most decides. A change of 40 in all three is still within the
            // tolerance, while 41 in green alone counts the pixel as different.
            const int delta = std::max({std::abs(qRed(left[x]) - qRed(right[x])),
                                        std::abs(qGreen(left[x]) - qGreen(right[x])),
                                        std::abs(qBlue(left[x]) - qBlue(right[x]))});
            differing += delta > 40;
        }
    }
    return differing;
}

// The source folder is compiled in, so the pictures are found whatever directory the tests are
// started from.
QString lookFolder() { return QStringLiteral(VELORIN_TEST_SOURCE_DIR "/ui/widgets/look"); }

class ThemeLookTest : public ::testing::Test {
protected:
    // The theme is put on the application once, before the first test, as the widgets of all tests
    // here draw with it.
    static void SetUpTestSuite()
    {
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
            theme::apply(*application);
    }

    void TearDown() override
    {
        // The window goes before the font is restored, so that no leftover controls have to be
        // laid out again. The flush then delivers what both steps have posted.
        window.reset();
        restoreDesktopFont();
        flushEvents();
    }

    // The control in one state, drawn on the page's colour with room around it for its ring.
    QImage draw(const LookCase& look, LookState state)
    {
        // The pointer off the window before it shows, so that no control starts out hovered.
        QCursor::setPos(QPoint(700, 560));
        flushEvents();
        // Replaces the window of the state before, so each state starts from a new control and
        // nothing carries over, such as a disabled or checked flag.
        window = std::make_unique<QWidget>();
        theme::setPanelKind(window.get(), theme::PanelKind::Page);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        // Holds the focus while the control has none.
        auto* elsewhere = new QLineEdit(window.get());
        elsewhere->setAccessibleName(QStringLiteral("别处"));
        column->addWidget(elsewhere);
        auto* cell = new QWidget(window.get());
        theme::setPanelKind(cell, theme::PanelKind::Page);
        auto* layout = new QHBoxLayout(cell);
        // The 6 px on each side are the room for a focus ring; the grab below adds the same 6 + 6
        // to the control's size.
        layout->setContentsMargins(6, 6, 6, 6);
        QWidget* control = look.build(cell);
        // The control's own widget or the switch it is a segment of.
        QWidget* shown = control;
        // Climbs to the widget that sits directly in the cell. A builder that did not put its
        // control under the cell would send this climb past the window to a null parent.
        while (shown->parentWidget() != cell)
            shown = shown->parentWidget();
        layout->addWidget(shown);
        // The stretch takes the spare width, so the control stays at its own size on the left
        // instead of being spread over 480 px.
        layout->addStretch(1);
        column->addWidget(cell);
        column->addStretch(1);
        // The window reaches to about (481, 361), which leaves the pointer, parked at (700, 560),
        // outside it.
        window->setGeometry(QRect(QPoint(2, 2), QSize(480, 360)));
        window->show();
        window->activateWindow();
        // A widget can only take the keyboard focus in an active window, so the state has to wait
        // for this.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Moves the focus away from the control, which might otherwise have received it when the
        // window became active, and then every cell would show a ring.
        elsewhere->setFocus(Qt::OtherFocusReason);
        flushEvents();
        EXPECT_FALSE(control->underMouse()) << look.name;
        giveState(control, state);
        flushEvents();
        if (state == LookState::Focus) {
            EXPECT_TRUE(control->hasFocus()) << look.name;

        }
        // Cuts out the control and its margins: a field 180 px wide gives a cell of 192. RGB32
        // drops the alpha and has the pixel layout that differingPixels reads.
        return cell->grab(QRect(QPoint(0, 0), QSize(shown->width() + 12, shown->height() + 12)))
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // The states side by side, each in its own cell.
    QImage strip(const LookCase& look)
    {
        QList<QImage> cells;
        int width = 0;
        int height = 0;
        for (LookState state : look.states) {
            // Cells may differ in size between states, so the strip is as wide as all of them
            // together and as high as the highest.
            cells.append(draw(look, state));
            width += cells.last().width();
            height = std::max(height, cells.last().height());
        }
        QImage picture(width, height, QImage::Format_RGB32);
        // Where a cell is shorter than the strip, the page's colour stays visible below it instead
        // of uninitialised pixels.
        picture.fill(theme::kPageBackground);
        QPainter painter(&picture);
        int x = 0;
        for (const QImage& cell : cells) {
            painter.drawImage(x, 0, cell);
            x += cell.width();
        }
        return picture;
    }

    // Compares a picture with the agreed one of that name (or writes it, see above).
    static void compare(const QString& name, const QImage& drawn, const std::string& which)
    {
        SCOPED_TRACE(name.toStdString());
        // An unset variable reads as empty, which means compare. When it is set, the function
        // returns after saving, so such a run judges nothing but whether the files could be
        // written.
        const QString writeTo = qEnvironmentVariable("VELORIN_WRITE_LOOK");
        if (!writeTo.isEmpty()) {
            QDir().mkpath(writeTo);
            EXPECT_TRUE(drawn.save(writeTo + QLatin1Char('/') + name + QStringLiteral(".png")));
            return;
        }
        const QImage agreed(lookFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
        // A null image means that the file is missing or cannot be read, which is what a newly
        // added kind or case runs into.
        ASSERT_FALSE(agreed.isNull()) << "no picture of the agreed look";
        const QImage expected = agreed.convertToFormat(QImage::Format_RGB32);
        const QString failed = QDir::tempPath() + QStringLiteral("/velorin-look-") + name + QStringLiteral(".png");
        // A pixel count makes sense only for equal sizes, so a changed size is reported by itself.
        // The drawn picture is saved to the temporary folder to be looked at.
        if (drawn.size() != expected.size()) {
            ADD_FAILURE() << "the controls' sizes changed (" << which << "): " << drawn.width() << "×"
                          << drawn.height() << " for " << expected.width() << "×" << expected.height();
            drawn.save(failed);
            return;
        }
        // Anti-aliased edges of rounded corners may shade a little differently; text, fills,
        // borders and rings may not move.
        const int differing = differingPixels(drawn, expected);
        // One pixel in 200 may differ, in whole numbers: a strip of 960 x 48 has 46080 pixels, so
        // 230 may differ and 231 fail.
        EXPECT_LE(differing, drawn.width() * drawn.height() / 200)
            << differing << " of " << drawn.width() * drawn.height() << " pixels differ (" << which << ")";
        // Saved on any difference, also within the tolerance, so a picture in the temporary folder
        // does not by itself mean a failed test.
        if (differing > 0)
            drawn.save(failed);
    }

    // Goes through all cases at the font in force. The suffix only chooses the set of pictures, so
    // the caller must set the matching font beforehand.
    void check(const QString& suffix)
    {
        for (const LookCase& look : lookCases()) {
            QStringList states;
            for (LookState state : look.states)
                states.append(QString::fromLatin1(lookStateName(state)));
            compare(QString::fromStdString(look.name) + suffix, strip(look),
                    states.join(QStringLiteral(", ")).toStdString());
        }
    }

    // The tooltip Qt shows over a control, with the room around its text it is drawn with.
    void checkTooltip(const QString& suffix)
    {
        QCursor::setPos(QPoint(700, 560));
        window = std::make_unique<QWidget>();
        theme::setPanelKind(window.get(), theme::PanelKind::Page);
        window->setGeometry(QRect(QPoint(2, 2), QSize(300, 200)));
        window->show();
        // Being exposed is enough here, as a tooltip needs no keyboard focus.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QToolTip::showText(window->mapToGlobal(QPoint(40, 40)), QStringLiteral("上个月"), window.get());
        flushEvents();
        QLabel* tip = nullptr;
        for (QWidget* shown : QApplication::topLevelWidgets()) {
            // Qt's tooltip is a private label class without a public header, so it is recognised
            // by its class name. A hidden one may still exist, hence the check that it is visible.
            if (shown->inherits("QTipLabel") && shown->isVisible())
                tip = qobject_cast<QLabel*>(shown);
        }
        ASSERT_NE(tip, nullptr) << "no tooltip shown";
        // 6 px above and below the text and 8 px beside it, at the desktop's text size.
        const QRect text = tip->contentsRect().marginsRemoved(QMargins(tip->margin(), tip->margin(), tip->margin(), tip->margin()));
        // The distance is measured from the text's rectangle, after the label's own margin is
        // taken off, and grows with the desktop font through scaled.
        EXPECT_EQ(text.top() - tip->rect().top(), theme::scaled(6));
        EXPECT_EQ(text.left() - tip->rect().left(), theme::scaled(8));
        compare(QStringLiteral("tooltip") + suffix, tip->grab().toImage().convertToFormat(QImage::Format_RGB32),
                "normal");
        // Hidden before returning, so that the second call, at the large font, finds its own
        // tooltip and not this one.
        QToolTip::hideText();
        flushEvents();
    }

    std::unique_ptr<QWidget> window;
};

TEST_F(ThemeLookTest, ControlsLookAsAgreedInEveryState) { check(QString()); }

TEST_F(ThemeLookTest, ControlsLookAsAgreedAtALargeDesktopFont)
{
    // Set before any control is built, so that their sizes come from the large font. The suffix
    // then picks the pictures made at it.
    useDesktopFont(theme::kReferencePointSize * 1.6);
    check(QStringLiteral("-large"));
}

TEST_F(ThemeLookTest, TheTooltipKeepsItsRoomAroundTheText)
{
    checkTooltip(QString());
    useDesktopFont(theme::kReferencePointSize * 1.6);
    checkTooltip(QStringLiteral("-large"));
}

// A box far taller or wider than what shows of it (a card of a long page seen through its window)
// is drawn only as far as it shows; every pixel that shows is the one drawing it whole gives, at
// each edge and corner, in every panel's look and at a doubled pixel ratio.
TEST_F(ThemeLookTest, ABoxSeenInPartShowsThePixelsOfTheWholeBox)
{
    const struct {
        const char* name;
        theme::PanelKind kind;
    } panels[] = {{"card", theme::PanelKind::Card},
                  {"chosen card", theme::PanelKind::ChosenCard},
                  {"timeline", theme::PanelKind::Timeline},
                  {"deadline", theme::PanelKind::DeadlineOpen},
                  {"popup", theme::PanelKind::Popup}};
    const QSize size(300, 1600);
    // Strips through the middle, across each end and each corner, a sliver along each side, and
    // bits of a corner's curve.
    const QList<QRect> seen{QRect(0, 700, 300, 120), QRect(0, 0, 300, 90),     QRect(0, 1530, 300, 70),
                            QRect(20, 760, 40, 40),  QRect(0, 0, 30, 30),      QRect(270, 1570, 30, 30),
                            QRect(0, 500, 6, 300),   QRect(293, 200, 7, 900),  QRect(0, 1597, 300, 3),
                            QRect(120, 0, 60, 1),    QRect(8, 4, 10, 30),      QRect(284, 1590, 10, 6)};
    for (const auto& panel : panels) {
        QFrame box;
        theme::setPanelKind(&box, panel.kind);
        box.resize(size);
        for (const qreal ratio : {1.0, 2.0}) {
            // The image has physical pixels: at ratio 2 it is 600 x 3200 while painting still uses
            // the box's 300 x 1600 coordinates.
            QImage whole(size * ratio, QImage::Format_ARGB32_Premultiplied);
            whole.setDevicePixelRatio(ratio);
            whole.fill(Qt::transparent);
            box.render(&whole);
            for (const QRect& part : seen) {
                QImage shown(size * ratio, QImage::Format_ARGB32_Premultiplied);
                shown.setDevicePixelRatio(ratio);
                shown.fill(Qt::transparent);
                // render moves the region's top left corner to the given offset. Passing the
                // part's own corner keeps it where it is in the whole drawing, so both images can
                // be compared at the same coordinates.
                box.render(&shown, part.topLeft(), QRegion(part));
                // Logical to physical pixels: at ratio 2 the part (270, 1570, 30, 30) becomes
                // (540, 3140, 60, 60).
                const QRect pixels(part.topLeft() * ratio, part.size() * ratio);
                int differing = 0;
                // QRect's bottom and right name the last pixel inside, so the loops include them.
                for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
                    for (int x = pixels.left(); x <= pixels.right(); ++x)
                        differing += whole.pixel(x, y) != shown.pixel(x, y) ? 1 : 0;
                }
                // No tolerance here, unlike the pictures: both images are drawn by the same code
                // in the same run, so even a slightly different edge shade is an error.
                EXPECT_EQ(differing, 0) << panel.name << " at ratio " << ratio << ", seen in " << part.x() << ","
                                        << part.y() << " " << part.width() << "x" << part.height();
            }
        }
    }
}

// A page shows the page's colour in every pixel, whatever its widget fills itself with first (a
// scroll area's page fills itself in its palette's colour): the same colour, another one, a
// see-through one or nothing.
TEST_F(ThemeLookTest, APageShowsThePageColourWhateverItFillsItselfWith)
{
    const struct {
        const char* name;
        bool fills;
        QColor own;
    } cases[] = {{"no fill of its own", false, theme::kPageBackground},
                 {"its own fill in the page colour", true, theme::kPageBackground},
                 {"its own fill in another colour", true, QColor(200, 30, 30)},
                 {"a see-through fill of the page colour", true, QColor(0xF7, 0xF9, 0xF6, 120)}};
    for (const auto& c : cases) {
        QWidget page;
        theme::setPanelKind(&page, theme::PanelKind::Page);
        page.resize(120, 80);
        // Polishing may set a palette. Done first, it cannot replace the colour the case is about
        // to set.
        page.ensurePolished();
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, c.own);
        page.setPalette(palette);
        page.setAutoFillBackground(c.fills);
        // This format keeps the alpha, so a pixel left partly see-through is counted as well as
        // one of another colour.
        const QImage shown = page.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x)
                differing += shown.pixelColor(x, y) != theme::kPageBackground ? 1 : 0;
        }
        EXPECT_EQ(differing, 0) << c.name;
    }
}

// A value of a kit property that names no kind draws the default look and is logged once for
// the widget, however often it is painted.
TEST_F(ThemeLookTest, AnUnknownKindDrawsTheDefaultLookAndIsLoggedOnce)
{
    QStringList logged;
    // A message handler is a plain function pointer, so the lambda may capture nothing. The static
    // pointer is how it reaches this test's list.
    static QStringList* into = nullptr;
    into = &logged;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        // Other messages may arrive meanwhile, so only those containing "Unknown" are kept and
        // counted.
        if (into && text.contains(QStringLiteral("Unknown")))
            into->append(text);
    });
    const auto draw = [](const char* kind) {
        QWidget page;
        auto* button = new QPushButton(QStringLiteral("暂不登录"), &page);
        button->setObjectName(QStringLiteral("odd-button"));
        if (kind)
            button->setProperty("kind", QString::fromLatin1(kind));
        // The page is never shown and has no layout, so the button has to be given its size before
        // it is grabbed.
        button->adjustSize();
        QImage first;
        // Each grab paints again, so a message written at every painting would be logged three
        // times for this one button.
        for (int i = 0; i < 3; ++i)
            first = button->grab().toImage();
        return first.convertToFormat(QImage::Format_RGB32);
    };
    const QImage unknown = draw("sparkly");
    const QImage plain = draw(nullptr);
    // The handler is put back before anything is checked, and the pointer is cleared because the
    // list it points to ends with this test.
    qInstallMessageHandler(previous);
    into = nullptr;
    EXPECT_EQ(unknown, plain) << "an unknown kind is drawn as a button without one";
    // Exactly one message over both draws: the button without a kind must log nothing. It is fatal
    // because the lines below read the first entry.
    ASSERT_EQ(logged.size(), 1) << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(logged.first().contains(QStringLiteral("odd-button"))) << logged.first().toStdString();
    EXPECT_TRUE(logged.first().contains(QStringLiteral("sparkly"))) << logged.first().toStdString();
}

} // namespace
