// The course deletion on a narrow window: the enabling tick is in view (and has the keyboard
// focus) when the dialog opens, not scrolled out of sight under the disabled delete button.

#include "academic_screens_fixture.h"

#include "support/async.h"
#include "ui/academic/delete_course.h"

#include <QCheckBox>
#include <QScrollArea>

using namespace velorin;
using namespace velorin::test;

namespace {

class DeletionTickViewTest : public AcademicScreensTest {};

TEST_F(DeletionTickViewTest, AtNarrowWidthTheTickIsInViewWhenTheDialogOpens)
{
    putTerm();
    put(course("c1", "MATH101", "高等数学（上）"));
    startAll();
    inStack(new QWidget, kNarrowWindow);
    QCoro::Task<bool> deleting = showDeleteCourse(stack->top(), *controller, *controller->course("c1"), *tasks);
    auto* dialog = waitForDialog<DeleteCourseDialog>();
    ASSERT_NE(dialog, nullptr);
    flushEvents();
    QCheckBox* tick = dialog->tick();
    ASSERT_NE(tick, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), tick);
    QWidget* viewport = dialog->findChild<QScrollArea*>()->viewport();
    const QRect shown(tick->mapTo(viewport, QPoint(0, 0)), tick->size());
    EXPECT_TRUE(viewport->rect().contains(shown)) << "the tick lies outside the visible part";
    dialog->reject();
    EXPECT_FALSE(await(std::move(deleting)));
}

} // namespace
