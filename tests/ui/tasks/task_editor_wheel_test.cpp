// Scrolling the task editor's form with the pointer over 关联课程 scrolls the form and links no
// course; once the field has the focus, the wheel chooses the next course as before.

#include "task_screens_fixture.h"

#include "ui/widgets/elided_combo_box.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

using namespace velorin;
using namespace velorin::test;

namespace {

class TaskEditorWheelTest : public TaskScreensTest {};

TEST_F(TaskEditorWheelTest, TheWheelOverTheUnfocusedCourseFieldScrollsTheForm)
{
    seedSpace();
    startSpace();
    // A small window: the editor's form scrolls.
    window->resize(390, 560);
    flushEvents();
    TaskEditor* editor = openEditor({});
    auto* course = findByName<ElidedComboBox>(editor, QStringLiteral("task-course"));
    auto* body = findByName(editor, QStringLiteral("editor-body"));
    ASSERT_NE(course, nullptr);
    ASSERT_NE(body, nullptr);
    auto* scroll = qobject_cast<QScrollArea*>(body->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the form fits: nothing to scroll";
    scroll->ensureWidgetVisible(course);
    flushEvents();
    ASSERT_EQ(course->currentText(), QStringLiteral("不关联课程"));
    ASSERT_TRUE(findByName<QLineEdit>(editor, QStringLiteral("task-title"))->hasFocus());
    const int before = bar->value();

    turnWheel(course, -1);
    EXPECT_EQ(course->currentText(), QStringLiteral("不关联课程"));
    EXPECT_EQ(editor->courseId(), std::nullopt);
    EXPECT_GT(bar->value(), before) << "the form did not scroll";
    EXPECT_FALSE(course->hasFocus());

    scroll->ensureWidgetVisible(course);
    course->setFocus(Qt::TabFocusReason);
    flushEvents();
    turnWheel(course, -1);
    EXPECT_EQ(course->currentText(), QStringLiteral("高等数学 · MATH101 · 2026 秋"));
    EXPECT_EQ(editor->courseId(), std::optional<QString>(QStringLiteral("c1")));
    editor->reject();
}

} // namespace
