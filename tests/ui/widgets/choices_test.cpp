/*
 * Checks the widgets that let a user pick or switch something: chips, segments, a combo box and a
 * toggle. The core is one shared set of rules for a keyed choice, run against chips and segments:
 * a choice follows its key through rebuilds, falls back to the first option when its key
 * disappears, and is signalled only when a click changes it. The combo box has no widget per
 * option to click, so it repeats the main steps by index. The remaining tests cover cut labels,
 * the late creation of the popup list, and which mouse and keyboard input a chip or toggle
 * accepts.
 */
#include "kit_fixture.h"

#include "ui/widgets/chip.h"
#include "ui/widgets/choice_chips.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/segmented_switch.h"
#include "ui/widgets/toggle_switch.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace velorin;
using namespace velorin::test;

namespace {

using ChoicesTest = KitTest;

// The option order matters: the first entry is the fallback choice, and the combo test reaches
// "assignment" by its index 2.
const QList<ChoiceOption> kCategories{
    {QString(), QStringLiteral("全部分类")},
    {QStringLiteral("study"), QStringLiteral("学习")},
    {QStringLiteral("assignment"), QStringLiteral("作业")},
    {QStringLiteral("life"), QStringLiteral("生活")},
};

// The same choices after a rebuild: another order, a new label and an option more.
const QList<ChoiceOption> kRebuilt{
    {QString(), QStringLiteral("全部分类")},
    {QStringLiteral("exam"), QStringLiteral("考试")},
    {QStringLiteral("life"), QStringLiteral("生活")},
    {QStringLiteral("assignment"), QStringLiteral("课程作业")},
    {QStringLiteral("study"), QStringLiteral("学习")},
};

// Leaves out "assignment", the key chosen at that point in the tests, to force the fallback.
const QList<ChoiceOption> kWithoutAssignment{
    {QString(), QStringLiteral("全部分类")},
    {QStringLiteral("life"), QStringLiteral("生活")},
};

// Every choice widget follows the same rules; each test hands over how to click an option.
template <typename Choice>
void expectChoiceRules(Choice& choice, const std::function<QWidget*(const QString&)>& option)
{
    // Expects a fresh widget, because the first check is on the choice made with no earlier key to
    // keep. On return two options are left and "life" is chosen, which the callers' own checks
    // build on.
    choice.setOptions(kCategories);
    EXPECT_EQ(choice.currentKey(), QString()) << "the first option is chosen at first";
    // Attached after the first setOptions, so the count covers only what follows.
    QSignalSpy chosen(&choice, &Choice::chosen);

    clickCentre(option(QStringLiteral("assignment")));
    EXPECT_EQ(choice.currentKey(), QStringLiteral("assignment"));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("assignment"));

    // Choosing the chosen one again keeps it and says nothing.
    clickCentre(option(QStringLiteral("assignment")));
    EXPECT_EQ(choice.currentKey(), QStringLiteral("assignment"));
    EXPECT_EQ(chosen.count(), 1);

    // Taken before the rebuild and compared after it. In kRebuilt "assignment" moves from third to
    // fourth place and gets a new label, so only matching by key can find the same widget again;
    // matching by place would give "life".
    QWidget* before = option(QStringLiteral("assignment"));
    choice.setOptions(kRebuilt);
    EXPECT_EQ(choice.currentKey(), QStringLiteral("assignment")) << "a rebuild keeps the choice";
    EXPECT_EQ(option(QStringLiteral("assignment")), before) << "a rebuild keeps the option's widget";

    // A choice no longer offered falls back to the first option without a signal.
    choice.setOptions(kWithoutAssignment);
    EXPECT_EQ(choice.currentKey(), QString());
    EXPECT_EQ(chosen.count(), 1);

    // Setting a key from code changes the choice silently, and an unknown key leaves it as it was.
    // The count is still 1, from the single click that changed something.
    choice.setCurrentKey(QStringLiteral("life"));
    EXPECT_EQ(choice.currentKey(), QStringLiteral("life"));
    choice.setCurrentKey(QStringLiteral("unknown"));
    EXPECT_EQ(choice.currentKey(), QStringLiteral("life"));
    EXPECT_EQ(chosen.count(), 1);
}

TEST_F(ChoicesTest, ChoiceChipsKeepTheirChoiceAcrossARebuild)
{
    auto* chips = new ChoiceChips(window.get());
    // No layout holds the chips, so they need a size by hand before they can be clicked.
    chips->resize(600, 120);
    chips->show();
    expectChoiceRules<ChoiceChips>(*chips, [chips](const QString& key) -> QWidget* {
        // Pending layout work runs first, so that a chip just made or moved has its final place
        // when its centre is clicked.
        flushEvents();
        return chips->chip(key);
    });
    EXPECT_TRUE(chips->chip(QStringLiteral("life"))->isChecked());
    EXPECT_FALSE(chips->chip(QString())->isChecked());
}

TEST_F(ChoicesTest, TheSegmentedSwitchKeepsItsChoiceAcrossARebuild)
{
    auto* segments = new SegmentedSwitch(window.get());
    segments->show();
    expectChoiceRules<SegmentedSwitch>(*segments, [segments](const QString& key) -> QWidget* {
        // Nothing else resizes the switch, so it is fitted to its current options before a segment
        // is looked up and clicked.
        segments->adjustSize();
        flushEvents();
        return segments->segment(key);
    });
    EXPECT_TRUE(segments->segment(QStringLiteral("life"))->isChecked());
    // The property names the place in the row and has to follow rebuilds: "life" was last in the
    // first list, in the middle of the second and is last again among the two options left.
    EXPECT_EQ(segments->segment(QString())->property("segment").toString(), QStringLiteral("first"));
    EXPECT_EQ(segments->segment(QStringLiteral("life"))->property("segment").toString(), QStringLiteral("last"));
}

TEST_F(ChoicesTest, TheComboBoxKeepsItsChoiceAcrossARebuild)
{
    auto* combo = new ElidedComboBox(window.get());
    combo->show();
    combo->setOptions(kCategories);
    QSignalSpy chosen(combo, &ElidedComboBox::chosen);
    // A user's pick in a Qt combo box changes the index and then emits activated. Setting the
    // index from code does not emit it, so the test sends the signal itself.
    combo->setCurrentIndex(2);
    Q_EMIT combo->activated(2);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), QStringLiteral("assignment"));
    combo->setOptions(kRebuilt);
    // The key has moved to index 3 and index 2 now holds "life", so an index carried over would
    // give the wrong choice. The text is the new label, not the one picked.
    EXPECT_EQ(combo->currentKey(), QStringLiteral("assignment"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("课程作业"));
    combo->setOptions(kWithoutAssignment);
    EXPECT_EQ(combo->currentKey(), QString());
    EXPECT_EQ(chosen.count(), 1);
}

TEST_F(ChoicesTest, ALongComboEntryIsCutButShownWholeInTheTooltip)
{
    auto* combo = new ElidedComboBox(window.get());
    const QString label = QStringLiteral("高等数学（下）· MATH1002 · 2026 秋季学期 · 周一 1–2 节 · 第一教学楼 305 教室");
    combo->setOptions({{QStringLiteral("math"), label}});
    combo->resize(200, combo->sizeHint().height());
    combo->show();
    // The hint has an upper bound whatever the label's length, so one long entry cannot stretch
    // the form around it.
    EXPECT_LE(combo->sizeHint().width(), 360);
    EXPECT_EQ(combo->toolTip(), label);
}

// The popup list is made when the drop-down is first opened, and opened by the keyboard or by a
// screen reader's action it shows every entry.
TEST_F(ChoicesTest, AComboMakesItsListWhenFirstOpenedByKeyboardOrScreenReader)
{
    enum class Opener { Keyboard, ScreenReader };
    // Each way of opening gets its own combo box, since a list that has been made once would spoil
    // the check that none exists yet.
    for (const Opener opener : {Opener::Keyboard, Opener::ScreenReader}) {
        SCOPED_TRACE(int(opener));
        auto* combo = new ElidedComboBox(window.get());
        combo->setOptions(kCategories);
        combo->show();
        flushEvents();
        // A font handed down, as the theme does, makes no list either.
        QFont larger = window->font();
        larger.setPixelSize(20);
        window->setFont(larger);
        flushEvents();
        // Looks for a child and does not call view(), because QComboBox::view() would itself
        // create the list.
        EXPECT_EQ(combo->findChild<QAbstractItemView*>(), nullptr) << "the list was made before it was asked for";
        if (opener == Opener::Keyboard) {
            combo->setFocus();
            // Alt+Down is the key that opens a combo box's popup.
            QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
        } else {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(combo);
            ASSERT_NE(face, nullptr);
            ASSERT_NE(face->actionInterface(), nullptr);
            face->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        }
        flushEvents();
        QAbstractItemView* list = combo->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 2000));
        EXPECT_EQ(list->model()->rowCount(), kCategories.size());
        EXPECT_EQ(list->textElideMode(), Qt::ElideRight);
        // The size was set on the window before the list existed, so the list must take it over
        // when it is made.
        EXPECT_EQ(list->font().pixelSize(), 20) << "the list has the box's font";
        combo->hidePopup();
        // Removed so that the next turn starts with a new box, and the window's font is reset so
        // that 20 px is a real change again.
        delete combo;
        window->setFont(QFont());
    }
}

TEST_F(ChoicesTest, ABadgeLetsClicksThroughAndAFilterChipTakesThem)
{
    Chip badge(QStringLiteral("复习行动"), Chip::Style::Badge);
    // Mouse events pass through to whatever lies under the badge, and it cannot take the focus
    // either.
    EXPECT_TRUE(badge.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(badge.focusPolicy(), Qt::NoFocus);
    Chip filter(QStringLiteral("本周截止"), Chip::Style::Filter);
    EXPECT_TRUE(filter.isCheckable());
    EXPECT_EQ(filter.accessibleName(), QStringLiteral("本周截止"));
}

TEST_F(ChoicesTest, TheToggleSwitchFlipsByClickAndSpaceButNotWhenDisabled)
{
    ToggleSwitch toggle;
    toggle.setAccessibleName(QStringLiteral("自动云同步"));
    toggle.show();
    QSignalSpy clicks(&toggle, &QAbstractButton::clicked);
    // Near the corner and not in the centre, so the outer part of the switch has to react as well.
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(toggle.isChecked());
    toggle.setFocus();
    QTest::keyClick(&toggle, Qt::Key_Space);
    EXPECT_FALSE(toggle.isChecked());
    toggle.setEnabled(false);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle.isChecked());
    // One click by mouse and one by the space key; the press on the disabled switch adds none.
    EXPECT_EQ(clicks.size(), 2);
}

} // namespace
