// A task title and a course name with '&' on the home page: the 今日 deadline's title button and
// the task card's title and course chip show and announce them as written, and Alt with the
// letter after the '&' presses nothing.

#include "home_fixture.h"

#include "ui/widgets/chip.h"
#include "ui/widgets/wrap_button.h"

#include <QAccessible>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

using namespace velorin;
using namespace velorin::test;

namespace {

using HomeUserTextTest = HomeTest;

QString accessibleNameOf(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

TEST_F(HomeUserTextTest, AmpersandsInTitlesAndCourseNamesAreShownAndNoShortcut)
{
    const QString title = QStringLiteral("R&D报告");
    const QString course = QStringLiteral("R&D导论");
    putSemester();
    putCourse(QStringLiteral("rd"), QStringLiteral("RD101"), course);
    putTask(task(QStringLiteral("rd-task"), title, shanghai(2026, 9, 14, 18, 0), TaskStatus::todo, TaskCategory::study,
                 QStringLiteral("rd")));
    reload();
    show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    page().scrollArea()->ensureWidgetVisible(find(QStringLiteral("day-deadlines")), 0, 0);
    flushEvents();

    auto* deadline = find<WrapButton>(QStringLiteral("deadline-title-2026-09-14-rd-task"));
    ASSERT_NE(deadline, nullptr);
    EXPECT_EQ(deadline->text(), title);
    EXPECT_EQ(accessibleNameOf(deadline), title);
    QSignalSpy deadlineClicks(deadline, &QAbstractButton::clicked);
    QTest::keyClick(window.get(), Qt::Key_D, Qt::AltModifier);

    home->navigate(1);
    flushEvents();
    TaskCard* card = page().list()->reveal(QStringLiteral("rd-task"));
    ASSERT_NE(card, nullptr);
    auto* cardTitle = card->findChild<QLabel*>(QStringLiteral("task-card-title"));
    ASSERT_NE(cardTitle, nullptr);
    EXPECT_EQ(cardTitle->text(), title);
    auto* chip = card->findChild<Chip*>(QStringLiteral("task-card-course"));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->text(), course);
    EXPECT_EQ(accessibleNameOf(chip), course);
    QSignalSpy chipClicks(chip, &QAbstractButton::clicked);
    QTest::keyClick(window.get(), Qt::Key_D, Qt::AltModifier);
    // Longer than a mnemonic's press animation.
    QTest::qWait(300);
    EXPECT_EQ(deadlineClicks.count(), 0);
    EXPECT_EQ(chipClicks.count(), 0);
}

} // namespace
