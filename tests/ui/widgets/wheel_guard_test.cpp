// The mouse wheel over a field it would change (drop-down, spin box, date and time edit, slider)
// scrolls the form around it while the field has no focus and leaves its value; with the focus it
// changes the value as before. The rule comes with the program's style, so every such field of
// every screen follows it.

#include "kit_fixture.h"

#include "ui/widgets/elided_combo_box.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <functional>

using namespace velorin;
using namespace velorin::test;

namespace {

class WheelGuardTest : public KitTest {};

struct WheelField {
    const char* name;
    std::function<QWidget*()> make;
    std::function<QString(QWidget*)> value;
};

QList<WheelField> wheelFields()
{
    return {
        {"combo box",
         [] {
             auto* box = new QComboBox;
             box->addItems({QStringLiteral("不关联课程"), QStringLiteral("线性代数"), QStringLiteral("高等数学")});
             return box;
         },
         [](QWidget* w) { return static_cast<QComboBox*>(w)->currentText(); }},
        {"elided combo box",
         [] {
             auto* box = new ElidedComboBox;
             box->setOptions({{QStringLiteral("none"), QStringLiteral("不关联课程")},
                              {QStringLiteral("c1"), QStringLiteral("线性代数")}});
             return box;
         },
         [](QWidget* w) { return static_cast<ElidedComboBox*>(w)->currentKey(); }},
        {"spin box",
         [] {
             auto* box = new QSpinBox;
             box->setRange(0, 60);
             box->setValue(16);
             return box;
         },
         [](QWidget* w) { return QString::number(static_cast<QSpinBox*>(w)->value()); }},
        {"date edit", [] { return new QDateEdit(QDate(2026, 9, 14)); },
         [](QWidget* w) { return static_cast<QDateEdit*>(w)->date().toString(Qt::ISODate); }},
        {"time edit", [] { return new QTimeEdit(QTime(8, 0)); },
         [](QWidget* w) { return static_cast<QTimeEdit*>(w)->time().toString(); }},
        {"slider",
         [] {
             auto* slider = new QSlider(Qt::Horizontal);
             slider->setRange(0, 100);
             slider->setValue(50);
             return slider;
         },
         [](QWidget* w) { return QString::number(static_cast<QSlider*>(w)->value()); }},
    };
}

TEST_F(WheelGuardTest, TheWheelScrollsTheFormUntilTheFieldHasTheFocus)
{
    for (const WheelField& kind : wheelFields()) {
        SCOPED_TRACE(kind.name);
        // A form taller than its window, the field in its middle, the focus on a field above it.
        auto* scroll = new QScrollArea(window.get());
        scroll->setWidgetResizable(true);
        scroll->setGeometry(0, 0, 390, 300);
        auto* form = new QWidget;
        auto* column = new QVBoxLayout(form);
        auto* first = new QLineEdit;
        column->addWidget(first);
        column->addSpacing(250);
        QWidget* field = kind.make();
        column->addWidget(field);
        column->addSpacing(600);
        scroll->setWidget(form);
        scroll->show();
        flushEvents();
        scroll->ensureWidgetVisible(field);
        first->setFocus(Qt::OtherFocusReason);
        flushEvents();
        QScrollBar* bar = scroll->verticalScrollBar();
        const int before = bar->value();
        const QString value = kind.value(field);

        turnWheel(field, -1);
        EXPECT_EQ(kind.value(field), value);
        EXPECT_GT(bar->value(), before) << "the form did not scroll";
        EXPECT_FALSE(field->hasFocus()) << "the wheel gave it the focus";

        // Moved into view again and focused (a click or Tab), the wheel changes it.
        scroll->ensureWidgetVisible(field);
        field->setFocus(Qt::TabFocusReason);
        flushEvents();
        const int focusedAt = bar->value();
        turnWheel(field, -1);
        EXPECT_NE(kind.value(field), value);
        EXPECT_EQ(bar->value(), focusedAt) << "the form scrolled as well";

        delete scroll;
        flushEvents();
    }
}

TEST_F(WheelGuardTest, AScrollBarKeepsTheWheel)
{
    auto* scroll = new QScrollArea(window.get());
    scroll->setGeometry(0, 0, 390, 300);
    auto* tall = new QWidget;
    tall->setMinimumSize(300, 2000);
    scroll->setWidget(tall);
    scroll->show();
    flushEvents();
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_FALSE(bar->hasFocus());
    turnWheel(bar, -1);
    EXPECT_GT(bar->value(), 0);
}

} // namespace
