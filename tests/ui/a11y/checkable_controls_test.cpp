// The checkable controls of the kit tell their screen one way, whoever checks them: a click, a
// screen reader's Toggle action or the keyboard all have the same effect, and a screen's own
// update from its state (setCurrentKey, setExpanded) says nothing.
#include "support/accessible_tree.h"
#include "support/widget_driver.h"
#include "ui/look/theme.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/choice_chips.h"
#include "ui/widgets/collapsible_section.h"
#include "ui/widgets/colour_swatch.h"
#include "ui/widgets/segmented_switch.h"
#include "ui/widgets/toggle_switch.h"

#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace velorin;
using namespace velorin::test;

namespace {

// Drives six kinds of checkable control through the same script and compares what their signals
// report. Each case's build function puts a control into a fresh harness window and connects its
// signal to the harness's told list; a test then shows the window, acts on the target and reads
// told back. The build lambdas keep a reference to the harness, so it has to stay where it was
// built while its control can still signal. Events are flushed after showing and after acting, so
// that told is read once queued work has run.
enum class CheckWay { click, toggleAction, spaceKey };

// What a screen reader reads for the button: its accessible name, else its text.
QString spokenLabel(const QAbstractButton* button)
{
    // The switch case sets the name "自动云同步", so that is returned; a button whose accessible name
    // is empty is looked up by its text instead.
    return button->accessibleName().isEmpty() ? button->text() : button->accessibleName();
}

const char* wayName(CheckWay way)
{
    switch (way) {
    case CheckWay::click:
        return "click";
    case CheckWay::toggleAction:
        return "Toggle action";
    case CheckWay::spaceKey:
        return "Space";
    }
    // Reached only by a value outside the three enumerators. With no default label, a compiler
    // that checks switches can still point out a way added later.
    return "?";
}

// One control in a window: the button the user acts on (named for the accessibility tree), what
// the screen was told so far, and a screen's own quiet update that must tell it nothing.
struct CheckableHarness {
    // Owns the control: a widget added to the window's layout becomes its child and is deleted
    // with it, so target is only borrowed.
    std::unique_ptr<QWidget> window;
    QAbstractButton* target = nullptr;
    QStringList told;
    // Empty for controls that have no such update; callers test it before calling, since calling
    // an empty std::function throws.
    std::function<void()> quietUpdate;
    // What the page shows afterwards, beyond what it was told.
    std::function<bool()> pageFollows = [] { return true; };
};

struct CheckableCase {
    const char* control;
    std::function<void(CheckableHarness&)> build;
    // The whole list told must equal, so a choice reported twice fails just as a missing one does.
    QStringList expected;
};

// Call once per harness, before placing the control: it creates the window, and a second call
// would destroy the first window with everything in it.
QVBoxLayout* column(CheckableHarness& harness)
{
    harness.window = std::make_unique<QWidget>();
    harness.window->resize(420, 300);
    return new QVBoxLayout(harness.window.get());
}

const QList<CheckableCase>& checkableCases()
{
    // Order matters: CheckingTheChosenOptionAgainTellsNothing takes the first two rows by
    // position.
    static const QList<CheckableCase> cases{
        {"choice chips",
         [](CheckableHarness& h) {
             auto* chips = new ChoiceChips;
             column(h)->addWidget(chips);
             chips->setOptions({{"all", QStringLiteral("全部时间")},
                                {"overdue", QStringLiteral("已逾期")},
                                {"noDue", QStringLiteral("无截止时间")}});
             QObject::connect(chips, &ChoiceChips::chosen, [&h](const QString& key) { h.told << key; });
             h.target = chips->chip("overdue");
             // Two silent changes in a row: the choice moves to "noDue", then new options arrive
             // without that key. The pointer is captured by value because the local variable is
             // gone by the time this runs.
             h.quietUpdate = [chips] {
                 chips->setCurrentKey("noDue");
                 chips->setOptions({{"all", QStringLiteral("全部时间")}, {"overdue", QStringLiteral("已逾期")}});
             };
             h.pageFollows = [chips] { return chips->currentKey() == "overdue"; };
         },
         {"overdue"}},
        {"segmented switch",
         [](CheckableHarness& h) {
             auto* views = new SegmentedSwitch;
             column(h)->addWidget(views);
             views->setOptions({{"day", QStringLiteral("日视图")}, {"week", QStringLiteral("周视图")}});
             QObject::connect(views, &SegmentedSwitch::chosen, [&h](const QString& key) { h.told << key; });
             h.target = views->segment("week");
             h.quietUpdate = [views] { views->setCurrentKey("day"); };
             h.pageFollows = [views] { return views->currentKey() == "week"; };
         },
         {"week"}},
        {"collapsible section",
         [](CheckableHarness& h) {
             auto* section = new CollapsibleSection(QStringLiteral("筛选日程"));
             section->contentLayout()->addWidget(new QPushButton(QStringLiteral("重置日程筛选")));
             column(h)->addWidget(section);
             QObject::connect(section, &CollapsibleSection::toggled,
                              [&h](bool open) { h.told << (open ? "open" : "closed"); });
             h.target = section->header();
             h.quietUpdate = [section] { section->setExpanded(false); };
             // The flag alone is not enough: isVisible also needs the content and its parents
             // shown, so a section that reports itself expanded over hidden content fails.
             h.pageFollows = [section] { return section->isExpanded() && section->contentWidget()->isVisible(); };
         },
         {"open"}},
        {"filter chip",
         [](CheckableHarness& h) {
             auto* chip = new Chip(QStringLiteral("显示个人安排"), Chip::Style::Filter);
             column(h)->addWidget(chip);
             QObject::connect(chip, &Chip::toggled, [&h](bool on) { h.told << (on ? "on" : "off"); });
             h.target = chip;
         },
         {"on"}},
        {"switch",
         [](CheckableHarness& h) {
             auto* toggle = new ToggleSwitch;
             // The Toggle way finds its node by spoken label, and no text is set here, so the name
             // supplies it.
             toggle->setAccessibleName(QStringLiteral("自动云同步"));
             column(h)->addWidget(toggle);
             QObject::connect(toggle, &ToggleSwitch::toggled, [&h](bool on) { h.told << (on ? "on" : "off"); });
             h.target = toggle;
         },
         {"on"}},
        {"colour swatch",
         [](CheckableHarness& h) {
             auto* swatch = new ColourSwatch(QColor("#5c9273"));
             swatch->setAccessibleName(QStringLiteral("青绿"));
             column(h)->addWidget(swatch);
             QObject::connect(swatch, &ColourSwatch::toggled, [&h](bool on) { h.told << (on ? "on" : "off"); });
             h.target = swatch;
         },
         {"on"}},
    };
    return cases;
}

class CheckableControlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The cast gives null when the running application is not a QApplication, and the theme is
        // then skipped.
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
            theme::apply(*application);
    }
};

TEST_F(CheckableControlsTest, AClickTheToggleActionAndSpaceTellTheScreenTheSame)
{
    for (const CheckableCase& row : checkableCases()) {
        for (CheckWay way : {CheckWay::click, CheckWay::toggleAction, CheckWay::spaceKey}) {
            SCOPED_TRACE(std::string(row.control) + " by " + wayName(way));
            // A new control for each way: on a shared one, the second way would switch the filter
            // chip back and tell "off" instead of "on".
            CheckableHarness harness;
            row.build(harness);
            harness.window->show();
            flushEvents();
            ASSERT_NE(harness.target, nullptr);
            switch (way) {
            case CheckWay::click:
                clickCentre(harness.target);
                break;
            // The braces keep node in its own scope; without them the jump to the next case would
            // cross its initialisation, which C++ rejects.
            case CheckWay::toggleAction: {
                QAccessibleInterface* node = AccessibleTree::find(spokenLabel(harness.target));
                ASSERT_NE(node, nullptr) << AccessibleTree::dump().toStdString();
                ASSERT_TRUE(AccessibleTree::toggle(node)) << AccessibleTree::actions(node).join(',').toStdString();
                break;
            }
            case CheckWay::spaceKey:
                harness.target->setFocus();
                QTest::keyClick(harness.target, Qt::Key_Space);
                break;
            }
            flushEvents();
            EXPECT_EQ(harness.told, row.expected);
            EXPECT_TRUE(harness.target->isChecked());
            EXPECT_TRUE(harness.pageFollows());

            // The screen setting the control from its own state is no choice of the user's.
            if (harness.quietUpdate) {
                // told still holds the user's choice, such as "overdue", and would fail the
                // emptiness check below.
                harness.told.clear();
                harness.quietUpdate();
                flushEvents();
                EXPECT_TRUE(harness.told.isEmpty()) << harness.told.join(',').toStdString();
            }
        }
    }
}

// Only the choice chips and the segmented switch are covered, because the other controls go off
// again when acted on a second time.
TEST_F(CheckableControlsTest, CheckingTheChosenOptionAgainTellsNothing)
{
    // A chosen chip or segment stays chosen, however it is acted on, and the screen hears nothing.
    for (const CheckableCase& row : checkableCases().mid(0, 2)) {
        SCOPED_TRACE(row.control);
        CheckableHarness harness;
        row.build(harness);
        harness.window->show();
        flushEvents();
        clickCentre(harness.target);
        flushEvents();
        // The first click only brings the option to its chosen state; its report is dropped so
        // that what follows counts from zero.
        harness.told.clear();
        clickCentre(harness.target);
        QAccessibleInterface* node = AccessibleTree::find(spokenLabel(harness.target));
        ASSERT_NE(node, nullptr);
        // The result is left unchecked: whether or not the action is accepted, what matters is
        // that told stays empty and the option stays checked.
        AccessibleTree::toggle(node);
        harness.target->setFocus();
        QTest::keyClick(harness.target, Qt::Key_Space);
        flushEvents();
        // One check covers the click, Toggle and Space together; a failure prints the keys told,
        // not which way told them.
        EXPECT_TRUE(harness.told.isEmpty()) << harness.told.join(',').toStdString();
        EXPECT_TRUE(harness.target->isChecked());
    }
}

} // namespace
