// The agenda entry dialog is a window of the accessible tree that starts on its first action, its
// buttons follow one look (its actions outlined, "关闭" as text after them, as "取消" is
// elsewhere), and it goes with the panel that opened it.

#include "day_schedule_fixture.h"

#include "support/accessible_tree.h"
#include "ui/agenda/agenda_entry_dialog.h"

#include <QPushButton>

namespace velorin::test {
namespace {

class EntryDialogLookTest : public DayScheduleTest {
protected:
    // The tile key of a course's session on a day.
    QString sessionTile(const QString& courseId, const QString& date) const
    {
        for (const CourseSession& session : controller->snapshot().sessions()) {
            if (session.courseId() == courseId && session.originDate() == date && session.meta().isLive())
                return QStringLiteral("session-") + date + QLatin1Char('-') + session.id();
        }
        return QString();
    }
};

TEST_F(EntryDialogLookTest, ItsActionsShareOneKindAndCloseIsTextBelowThem)
{
    seedWeek();
    openPanel();
    const struct {
        const char* name;
        QString tile;
    } cases[] = {
        {"task", QStringLiteral("timed-2026-09-16-t-timed")},
        {"session", sessionTile(QStringLiteral("c1"), QStringLiteral("2026-09-16"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        click(c.tile);
        auto* dialog = waitForDialog<AgendaEntryDialog>();
        ASSERT_NE(dialog, nullptr);
        flushEvents();
        const QWidget* actions = findByName(dialog, QStringLiteral("agenda-entry-actions"));
        ASSERT_NE(actions, nullptr);
        const QList<QPushButton*> buttons = actions->findChildren<QPushButton*>();
        ASSERT_FALSE(buttons.isEmpty());
        // A window a screen reader finds, starting on its first action.
        EXPECT_NE(AccessibleTree::find(dialog->windowTitle(), QAccessible::Dialog), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; }));
        EXPECT_EQ(QApplication::focusWidget(), buttons.first());
        for (const QPushButton* button : buttons)
            EXPECT_EQ(button->property("kind").toString(), QStringLiteral("outlined")) << button->text().toStdString();
        const auto* close = findByName<QPushButton>(dialog, QStringLiteral("agenda-entry-close"));
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(close->property("kind").toString(), QStringLiteral("text"));
        EXPECT_FALSE(actions->isAncestorOf(close));
        EXPECT_GE(close->mapTo(dialog, QPoint(0, 0)).y(), actions->mapTo(dialog, QPoint(0, actions->height())).y());
        const QPointer<QWidget> guard(dialog);
        clickCentre(const_cast<QPushButton*>(close));
        ASSERT_TRUE(waitUntilClosed(guard));
        flushEvents();
    }
}

TEST_F(EntryDialogLookTest, ItGoesWhenThePanelIsHidden)
{
    seedWeek();
    openPanel();
    click("timed-2026-09-16-t-timed");
    auto* dialog = waitForDialog<AgendaEntryDialog>();
    ASSERT_NE(dialog, nullptr);
    const QPointer<QWidget> guard(dialog);
    // A section switch hides the panel.
    panel->hide();
    flushEvents();
    EXPECT_TRUE(waitUntilClosed(guard));
    flushEvents();
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(AccessibleTree::find(QStringLiteral("小组讨论"), QAccessible::Dialog), nullptr);
}

} // namespace
} // namespace velorin::test
