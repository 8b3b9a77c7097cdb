// The theme's look, drawn: a few controls in each of their states (normal, hover, focus,
// pressed, disabled, checked where it applies) at the reference and a large desktop font,
// compared with the pictures in look/ within a small tolerance. The pictures hold the look as
// it was agreed; a change of the look rewrites them on purpose:
//   VELORIN_WRITE_LOOK=<folder> build/default/tests/ui_widgets --gtest_filter='ThemeLook*'
// writes the pictures into the folder instead of comparing (then look at them and copy them in).

#include "support/desktop_font.h"
#include "support/widget_driver.h"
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
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <memory>

using namespace velorin;
using namespace velorin::test;

namespace {

enum class LookState { Normal, Hover, Focus, Pressed, Disabled, Checked, Invalid };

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
    const char* name;
    std::function<QWidget*(QWidget* cell)> build;
    QList<LookState> states;
};

QPushButton* lookButton(QWidget* cell, const QString& text, std::optional<theme::ButtonKind> kind, bool compact = false)
{
    auto* button = new QPushButton(text, cell);
    button->setAutoDefault(false);
    if (compact)
        button->setProperty("compact", true);
    if (kind)
        theme::setButtonKind(button, *kind);
    return button;
}

QList<LookCase> lookCases()
{
    using Kind = theme::ButtonKind;
    using S = LookState;
    const QList<S> button{S::Normal, S::Hover, S::Focus, S::Pressed, S::Disabled};
    return {
        {"plain-button", [](QWidget* c) { return lookButton(c, QStringLiteral("暂不登录"), std::nullopt); }, button},
        {"filled-button", [](QWidget* c) { return lookButton(c, QStringLiteral("新建任务"), Kind::Filled); }, button},
        {"filled-compact-button",
         [](QWidget* c) { return lookButton(c, QStringLiteral("保存"), Kind::Filled, true); },
         {S::Normal, S::Focus}},
        {"outlined-button", [](QWidget* c) { return lookButton(c, QStringLiteral("重置筛选"), Kind::Outlined); },
         button},
        {"outlined-compact-button",
         [](QWidget* c) { return lookButton(c, QStringLiteral("开始时间"), Kind::Outlined, true); },
         {S::Normal, S::Hover, S::Focus}},
        {"text-button", [](QWidget* c) { return lookButton(c, QStringLiteral("回到今天"), Kind::Text); }, button},
        {"danger-button", [](QWidget* c) { return lookButton(c, QStringLiteral("删除"), Kind::Danger, true); },
         button},
        {"segments",
         [](QWidget* c) {
             auto* tabs = new SegmentedSwitch(c);
             tabs->setOptions({{QStringLiteral("a"), QStringLiteral("校验")},
                               {QStringLiteral("b"), QStringLiteral("课次变化")},
                               {QStringLiteral("c"), QStringLiteral("预览")}});
             return static_cast<QWidget*>(tabs->segment(QStringLiteral("b")));
         },
         {S::Normal, S::Hover, S::Focus, S::Checked, S::Disabled}},
        {"section-header",
         [](QWidget* c) {
             auto* section = new CollapsibleSection(QStringLiteral("筛选日程"), false, c);
             section->setFixedWidth(220);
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
             const std::pair<theme::TextRole, const char*> roles[] = {
                 {theme::TextRole::Headline, "今日"},     {theme::TextRole::Title, "本周安排"},
                 {theme::TextRole::Subtitle, "即将到期"}, {theme::TextRole::Body, "阅读第三章"},
                 {theme::TextRole::Hint, "共 3 项"},       {theme::TextRole::Error, "保存失败"},
                 {theme::TextRole::Done, "已完成的任务"}};
             for (const auto& [role, text] : roles) {
                 auto* label = new QLabel(QString::fromUtf8(text), column);
                 theme::setTextRole(label, role);
                 layout->addWidget(label);
             }
             layout->addWidget(new QLabel(QStringLiteral("无角色的文字"), column));
             layout->addWidget(theme::divider(column));
             column->setFixedWidth(200);
             return column;
         },
         {S::Normal}},
        {"progress-bar",
         [](QWidget* c) {
             auto* bar = new QProgressBar(c);
             bar->setValue(40);
             bar->setTextVisible(false);
             bar->setFixedWidth(160);
             return static_cast<QWidget*>(bar);
         },
         {S::Normal}},
        {"scroll-bar",
         [](QWidget* c) {
             auto* bar = new QScrollBar(Qt::Vertical, c);
             bar->setRange(0, 100);
             bar->setPageStep(40);
             bar->setValue(30);
             bar->setFixedHeight(120);
             return static_cast<QWidget*>(bar);
         },
         {S::Normal, S::Hover}},
        {"menu-entry",
         [](QWidget* c) {
             auto* entry = new QPushButton(QStringLiteral("复制任务"), c);
             entry->setProperty("menuEntry", true);
             entry->setFixedWidth(160);
             return static_cast<QWidget*>(entry);
         },
         {S::Normal, S::Hover, S::Focus, S::Disabled}},
        {"picker-column",
         [](QWidget* c) {
             auto* list = new QListWidget(c);
             list->setProperty("pickerColumn", true);
             list->addItems({QStringLiteral("08"), QStringLiteral("09"), QStringLiteral("10")});
             list->setCurrentRow(1);
             list->setFixedSize(72, 110);
             return static_cast<QWidget*>(list);
         },
         {S::Normal, S::Focus}},
        {"timeline-box",
         [](QWidget* c) {
             auto* box = new QFrame(c);
             box->setObjectName(QStringLiteral("timeline-box"));
             box->setFixedSize(120, 60);
             return static_cast<QWidget*>(box);
         },
         {S::Normal}},
        {"deadline-card",
         [](QWidget* c) {
             auto* card = new QFrame(c);
             card->setProperty("deadline", QStringLiteral("open"));
             auto* layout = new QVBoxLayout(card);
             layout->setContentsMargins(12, 8, 6, 8);
             auto* title = new QPushButton(QStringLiteral("提交实验报告"), card);
             title->setProperty("compact", true);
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
             bar->setProperty("snackBar", true);
             bar->setAttribute(Qt::WA_StyledBackground);
             auto* layout = new QHBoxLayout(bar);
             layout->setContentsMargins(16, 12, 16, 12);
             layout->addWidget(new QLabel(QStringLiteral("已保存"), bar));
             return static_cast<QWidget*>(bar);
         },
         {S::Normal}},
    };
}

// Gives the control its state; the focus only while the window is active.
void giveState(QWidget* control, LookState state)
{
    switch (state) {
    case LookState::Normal: break;
    case LookState::Hover:
        // The pointer over the control (a scroll bar's handle), as a mouse moving there puts it.
        if (auto* bar = qobject_cast<QScrollBar*>(control)) {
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
        control->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        control->setFocus(Qt::TabFocusReason);
        break;
    case LookState::Pressed:
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            button->setDown(true);
        break;
    case LookState::Disabled:
        control->setEnabled(false);
        break;
    case LookState::Checked:
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            button->setCheckable(true);
            button->setChecked(true);
        }
        break;
    case LookState::Invalid:
        control->setProperty("invalid", true);
        control->style()->unpolish(control);
        control->style()->polish(control);
        break;
    }
    control->update();
}

// Pixels whose colour moved by more than a faint edge's shading.
int differingPixels(const QImage& a, const QImage& b)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* left = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* right = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int delta = std::max({std::abs(qRed(left[x]) - qRed(right[x])),
                                        std::abs(qGreen(left[x]) - qGreen(right[x])),
                                        std::abs(qBlue(left[x]) - qBlue(right[x]))});
            differing += delta > 40;
        }
    }
    return differing;
}

QString lookFolder() { return QStringLiteral(VELORIN_TEST_SOURCE_DIR "/ui/widgets/look"); }

class ThemeLookTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
            theme::apply(*application);
    }

    void TearDown() override
    {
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
        window = std::make_unique<QWidget>();
        window->setProperty("page", true);
        window->setAttribute(Qt::WA_StyledBackground);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        // Holds the focus while the control has none.
        auto* elsewhere = new QLineEdit(window.get());
        elsewhere->setAccessibleName(QStringLiteral("别处"));
        column->addWidget(elsewhere);
        auto* cell = new QWidget(window.get());
        cell->setProperty("page", true);
        cell->setAttribute(Qt::WA_StyledBackground);
        auto* layout = new QHBoxLayout(cell);
        layout->setContentsMargins(6, 6, 6, 6);
        QWidget* control = look.build(cell);
        // The control's own widget or the switch it is a segment of.
        QWidget* shown = control;
        while (shown->parentWidget() != cell)
            shown = shown->parentWidget();
        layout->addWidget(shown);
        layout->addStretch(1);
        column->addWidget(cell);
        column->addStretch(1);
        window->setGeometry(QRect(QPoint(2, 2), QSize(480, 360)));
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        elsewhere->setFocus(Qt::OtherFocusReason);
        flushEvents();
        EXPECT_FALSE(control->underMouse()) << look.name;
        giveState(control, state);
        flushEvents();
        if (state == LookState::Focus) {
            EXPECT_TRUE(control->hasFocus()) << look.name;

        }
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
            cells.append(draw(look, state));
            width += cells.last().width();
            height = std::max(height, cells.last().height());
        }
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(theme::kPageBackground);
        QPainter painter(&picture);
        int x = 0;
        for (const QImage& cell : cells) {
            painter.drawImage(x, 0, cell);
            x += cell.width();
        }
        return picture;
    }

    void check(const QString& suffix)
    {
        const QString writeTo = qEnvironmentVariable("VELORIN_WRITE_LOOK");
        for (const LookCase& look : lookCases()) {
            const QString name = QString::fromLatin1(look.name) + suffix;
            SCOPED_TRACE(name.toStdString());
            const QImage drawn = strip(look);
            if (!writeTo.isEmpty()) {
                QDir().mkpath(writeTo);
                EXPECT_TRUE(drawn.save(writeTo + QLatin1Char('/') + name + QStringLiteral(".png")));
                continue;
            }
            const QImage agreed(lookFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
            ASSERT_FALSE(agreed.isNull()) << "no picture of the agreed look";
            const QImage expected = agreed.convertToFormat(QImage::Format_RGB32);
            QStringList states;
            for (LookState state : look.states)
                states.append(QString::fromLatin1(lookStateName(state)));
            const std::string which = states.join(QStringLiteral(", ")).toStdString();
            if (drawn.size() != expected.size()) {
                ADD_FAILURE() << "the controls' sizes changed (" << which << "): " << drawn.width() << "×"
                              << drawn.height() << " for " << expected.width() << "×" << expected.height();
                drawn.save(QDir::tempPath() + QStringLiteral("/velorin-look-") + name + QStringLiteral(".png"));
                continue;
            }
            // Anti-aliased edges of rounded corners may shade a little differently; text, fills,
            // borders and rings may not move.
            const int differing = differingPixels(drawn, expected);
            EXPECT_LE(differing, drawn.width() * drawn.height() / 200)
                << differing << " of " << drawn.width() * drawn.height() << " pixels differ (" << which << ")";
            if (differing > 0) {
                const QString failed = QDir::tempPath() + QStringLiteral("/velorin-look-") + name + QStringLiteral(".png");
                drawn.save(failed);
            }
        }
    }

    std::unique_ptr<QWidget> window;
};

TEST_F(ThemeLookTest, ControlsLookAsAgreedInEveryState) { check(QString()); }

TEST_F(ThemeLookTest, ControlsLookAsAgreedAtALargeDesktopFont)
{
    useDesktopFont(theme::kReferencePointSize * 1.6);
    check(QStringLiteral("-large"));
}

} // namespace
