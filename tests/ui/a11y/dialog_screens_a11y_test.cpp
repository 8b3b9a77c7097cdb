// Dialogs of real pages through the tree a screen reader walks: the exam deletion question read
// and answered by its Press actions, a question that goes with the page that asked it (a locked
// workspace hides the pages, a space switch discards them, a page is left), a timetable preview
// asked from an editor at its own size above it, and the semester editor's keyboard order.

#include "dialogs_fixture.h"

#include "application/personal/personal_schedule_controller.h"
#include "data/personal/personal_schedule_repository.h"
#include "domain/academic/school_time.h"
#include "support/async.h"
#include "support/screenshot.h"
#include "support/ui_space.h"
#include "ui/academic/course_exams_screen.h"
#include "ui/academic/schedule_plan_confirmation.h"
#include "ui/academic/semester_editor.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/open_dialog.h"

#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <memory>

using namespace velorin;
using namespace velorin::test;

namespace {

class DialogScreensA11yTest : public UiSpaceTest, protected DialogA11yBase {
protected:
    void TearDown() override
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
                dialog->done(QDialog::Rejected);
        }
        flushEvents();
        stack.reset();
        UiSpaceTest::TearDown();
    }

    void seedExam()
    {
        putTerm();
        put(course("c1", "MATH101", "高等数学"));
        const qint64 start =
            SchoolTime::resolve(QStringLiteral("2026-11-10"), QStringLiteral("09:00"), QStringLiteral("Asia/Shanghai"));
        insertRow(QStringLiteral("exams"),
                  Exam(header("e1"), QStringLiteral("c1"), QStringLiteral("期中考试"), QStringLiteral("B201"),
                       QString(), ExamType::midterm, start, start + 2 * kHour)
                      .toMap());
    }

    void startAll()
    {
        startSpace();
        personal = std::make_unique<PersonalScheduleController>(personalRepository, kUser, clock, ids);
        personal->load();
    }

    // A shown stack of that size whose first page is a plain page and whose top page is page.
    template <typename Page> Page* shownOnStack(Page* page, QSize size = kWideWindow)
    {
        stack = std::make_unique<PageStack>();
        stack->resize(size);
        stack->push(new QWidget);
        stack->push(page);
        stack->show();
        (void)QTest::qWaitForWindowActive(stack.get());
        flushEvents();
        return page;
    }

    CourseExamsScreen* examsPage()
    {
        seedExam();
        startAll();
        auto* screen = new CourseExamsScreen(*controller, *tasks, *personal, QStringLiteral("c1"));
        screen->setTimerSource(timers);
        return shownOnStack(screen);
    }

    // Presses "删除考试" on the card through the tree and answers the question that opens.
    ConfirmDialog* askToDelete()
    {
        QAccessibleInterface* remove = AccessibleTree::find(QStringLiteral("删除考试"), QAccessible::Button);
        EXPECT_NE(remove, nullptr) << AccessibleTree::dump().toStdString();
        if (!remove)
            return nullptr;
        EXPECT_TRUE(AccessibleTree::press(remove));
        return waitForDialog<ConfirmDialog>();
    }

    qint64 liveExams()
    {
        return db.scalar(QStringLiteral("SELECT count(*) FROM exams WHERE deleted_at IS NULL")).toLongLong();
    }

    // Whether a cover of a light-dismiss dialog still lies over the window.
    bool coverShown() const
    {
        const auto covers = stack->window()->findChildren<QWidget*>(QStringLiteral("popup-cover"));
        return std::any_of(covers.cbegin(), covers.cend(), [](const QWidget* cover) { return cover->isVisible(); });
    }

    SqlitePersonalScheduleRepository personalRepository{db, kUser, clock};
    std::unique_ptr<PersonalScheduleController> personal;

public:
    std::unique_ptr<PageStack> stack;
};

TEST_F(DialogScreensA11yTest, TheExamDeletionQuestionIsReadAndAnsweredThroughTheTree)
{
    examsPage();
    ConfirmDialog* question = askToDelete();
    ASSERT_NE(question, nullptr);
    QAccessibleInterface* window = windowNode(question);
    ASSERT_NE(window, nullptr) << AccessibleTree::dump().toStdString();
    EXPECT_EQ(window->role(), QAccessible::Dialog);
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("删除这场考试？"));
    EXPECT_TRUE(
        AccessibleTree::readsText(QStringLiteral("“期中考试”将从课程考试及日/周视图移除。目前没有考试删除恢复入口。")));
    // A deletion is never the default: the keyboard starts on "取消".
    EXPECT_EQ(focusOnceActive(question), question->noButton());
    ASSERT_NE(nodeIn(question, QStringLiteral("取消"), QAccessible::Button), nullptr);
    QAccessibleInterface* yes = nodeIn(question, QStringLiteral("删除"), QAccessible::Button);
    ASSERT_NE(yes, nullptr);
    QPointer<QWidget> asked(question);
    EXPECT_TRUE(AccessibleTree::press(yes));
    ASSERT_TRUE(waitUntilClosed(asked));
    EXPECT_TRUE(QTest::qWaitFor([this] { return liveExams() == 0; }));
}

TEST_F(DialogScreensA11yTest, AQuestionGoesWithThePageThatAskedIt)
{
    struct Case {
        const char* name;
        std::function<void(DialogScreensA11yTest&)> away;
    };
    const Case cases[] = {
        // A locked workspace hides its page stack and shows its notice instead.
        {"the pages are hidden", [](DialogScreensA11yTest& test) { test.stack->hide(); }},
        {"the page is left", [](DialogScreensA11yTest& test) { test.stack->pop(); }},
        // A switch to another space discards the stack with every page on it.
        {"the stack is discarded", [](DialogScreensA11yTest& test) { test.stack.release()->deleteLater(); }},
    };
    seedExam();
    startAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* screen = new CourseExamsScreen(*controller, *tasks, *personal, QStringLiteral("c1"));
        screen->setTimerSource(timers);
        shownOnStack(screen);
        QPointer<QWidget> window(stack.get());
        ConfirmDialog* question = askToDelete();
        ASSERT_NE(question, nullptr);
        QPointer<QWidget> asked(question);
        EXPECT_TRUE(coverShown());

        c.away(*this);
        flushEvents();
        EXPECT_TRUE(waitUntilClosed(asked));
        flushEvents();
        EXPECT_TRUE(asked.isNull()) << "the question outlived its page";
        EXPECT_EQ(AccessibleTree::find(QStringLiteral("删除这场考试？"), QAccessible::Dialog), nullptr)
            << AccessibleTree::dump().toStdString();
        if (window) {
            EXPECT_TRUE(window->findChildren<QWidget*>(QStringLiteral("popup-cover")).isEmpty());
        }
        EXPECT_EQ(liveExams(), 1) << "a question that went away deleted the exam";
        stack.reset();
        flushEvents();
    }
}

// An editor of the size the semester editor has, asking for a preview.
class PreviewAskingEditor : public EditorDialog {
public:
    explicit PreviewAskingEditor(QWidget* parent) : EditorDialog(QStringLiteral("学期与节次设置"), parent)
    {
        setBodyWidth(560);
        setSubmitTexts(QStringLiteral("保存学期"));
        body()->addWidget(new QPushButton(QStringLiteral("添加节次"), this));
    }

protected:
    QCoro::Task<bool> submit() override { co_return false; }
};

TEST_F(DialogScreensA11yTest, APreviewAskedFromAnEditorIsItsOwnDialogOfItsSizeAboveIt)
{
    putTerm();
    start();
    for (const QSize size : {kWideWindow, kNarrowWindow}) {
        SCOPED_TRACE(size.width());
        shownOnStack(new QWidget, size);
        auto* editor = new PreviewAskingEditor(stack->top());
        QCoro::Task<int> editing = openDialog(editor);
        ASSERT_EQ(waitForDialog<EditorDialog>(), editor);
        const std::optional<SchedulePlan> plan = controller->regenerate(QStringLiteral("sem-1"));
        ASSERT_TRUE(plan.has_value());
        QCoro::Task<bool> confirming = confirmSchedulePlan(editor, *plan);
        auto* preview = waitForDialog<SchedulePreviewDialog>();
        ASSERT_NE(preview, nullptr);
        flushEvents();
        EXPECT_NE(windowNode(preview), nullptr);
        const QRect area = stack->geometry();
        // 680 of body with its margins on a wide window; the window's width less its margins on a
        // narrow one; never the editor's width.
        EXPECT_EQ(preview->width(), std::min(680 + 48, area.width() - 32));
        EXPECT_NEAR(preview->frameGeometry().center().x(), area.center().x(), 2);
        if (size == kWideWindow) {
            EXPECT_GT(preview->width(), editor->width());
        }
        EXPECT_TRUE(focusInside(preview));
        QPointer<QWidget> asked(preview);
        preview->reject();
        ASSERT_TRUE(waitUntilClosed(asked));
        EXPECT_FALSE(await(std::move(confirming)));
        editor->reject();
        EXPECT_EQ(await(std::move(editing)), QDialog::Rejected);
        stack.reset();
        flushEvents();
    }
}

TEST_F(DialogScreensA11yTest, TheSemesterEditorStartsOnItsNameAndTabsThroughTheFieldsBeforeItsButtons)
{
    putTerm();
    startAll();
    shownOnStack(new QWidget);
    auto* editor = new SemesterEditor(*controller, controller->semesters().first(), *tasks, stack->top());
    QCoro::Task<int> editing = openDialog(editor);
    ASSERT_EQ(waitForDialog<SemesterEditor>(), editor);

    QWidget* first = focusOnceActive(editor);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(namesOf({first}), QStringList{QStringLiteral("学期名称")});
    QList<QWidget*> stops = tabRound(editor);
    const QStringList names = namesOf(stops);
    ASSERT_GE(stops.size(), 3) << names.join(u' ').toStdString();
    // The button row comes last, after every field; then Tab goes round to the name again.
    EXPECT_EQ(names.mid(names.size() - 2), (QStringList{QStringLiteral("取消"), QStringLiteral("保存学期")}))
        << names.join(u' ').toStdString();
    EXPECT_EQ(names.indexOf(QStringLiteral("学期开始日期")), 0) << names.join(u' ').toStdString();
    EXPECT_LT(names.indexOf(QStringLiteral("删除学期")), names.indexOf(QStringLiteral("取消")));

    // A row added while the editor is open is reached before the buttons below the rows.
    QAccessibleInterface* add = nodeIn(editor, QStringLiteral("添加节次"), QAccessible::Button);
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(AccessibleTree::press(add));
    editor->findChild<QLineEdit*>(QStringLiteral("semester-name"))->setFocus();
    stops = tabRound(editor);
    const QList<QWidget*> added = editor->findChildren<QWidget*>(QStringLiteral("period-number-4"));
    ASSERT_EQ(added.size(), 1);
    const QWidget* addButton = editor->findChild<QWidget*>(QStringLiteral("add-period"));
    ASSERT_NE(addButton, nullptr);
    EXPECT_LT(stops.indexOf(added.first()), stops.indexOf(const_cast<QWidget*>(addButton)))
        << namesOf(stops).join(u' ').toStdString();

    editor->reject();
    EXPECT_EQ(await(std::move(editing)), QDialog::Rejected);
}

} // namespace
