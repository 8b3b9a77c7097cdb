// Screenshots of the course home page, the assignments page with its dialogs and the learning
// pages with fixed data, at 1120 × 780 and 390 px wide, into <build>/screenshots/academic/.

#include "academic_screens_fixture.h"

#include "unit/tasks/assignment_fixture.h"

#include "application/tasks/assignment_store.h"

#include "ui/academic/assignment_preview.h"
#include "ui/academic/assignment_template_editor.h"
#include "ui/academic/course_assignments_screen.h"
#include "ui/academic/course_detail.h"
#include "ui/academic/course_learning_screen.h"
#include "ui/academic/session_learning_screen.h"

#include "support/desktop_font.h"

#include <QCheckBox>
#include <QScrollArea>
#include <QScrollBar>

using namespace velorin;
using namespace velorin::test;

namespace {

// Builds one seeded course, shows its pages and dialogs, and writes them out as pictures, checking
// how many files each save returns. Seeding goes from database rows to schedule rules, then
// knowledge points, then generated assignments, and each stage needs the one before it. A test
// seeds first, places a page in the fixture's stack, and then takes its pictures from that stack;
// dialogs are photographed over it. One test measures a heading instead of saving pictures.
class CourseHomeScreenshotsTest : public AcademicScreensTest {
protected:
    // 高等数学 with a page, Monday lectures and a Wednesday tutorial in weeks 1–2, knowledge
    // points in several review states, linked tasks and a weekly template applied for weeks 1–4.
    void seedCourse()
    {
        seedTerm();
        put(Course(header(kCourse), "sem-1", "MATH101", "高等数学（上）", "王老师", "#5C9273"));
        put(page("p1", kCourse,
                 QStringLiteral("## 成绩组成\n\n- 平时作业 20%\n- 期中考试 30%\n- 期末考试 50%\n\n"
                                "教材：《高等数学》第七版（上册）。答疑时间：每周三 16:00–17:00，理科楼 302。")));
        startAll();
        for (const AcademicController::RuleEdit& edit :
             {AcademicController::RuleEdit{.courseId = kCourse, .end = 2, .location = "教学楼 A101", .start = 1,
                                           .type = SessionType::lecture, .weekday = 1, .weeks = weeks(1, 2)},
              AcademicController::RuleEdit{.courseId = kCourse, .end = 3, .location = "理科楼 B201", .start = 3,
                                           .type = SessionType::tutorial, .weekday = 3, .weeks = weeks(1, 2)}}) {
            // A rule is written in two steps: prepareRule makes a plan or gives nothing, and
            // applySchedule stores it. The plan is checked first because it is dereferenced on the
            // next line.
            const std::optional<SchedulePlan> plan = controller->prepareRule(edit);
            ASSERT_TRUE(plan.has_value());
            ASSERT_TRUE(run(controller->applySchedule(*plan)));
        }
        // The session exists only once the rules above are applied. The 14th is the Monday of week
        // 1 and the 16th its Wednesday, so the two lookups find the lecture and the tutorial.
        monday_ = liveSession("2026-09-14").id();
        point(monday_, QStringLiteral("数列极限的 ε-N 定义"), QStringLiteral("教材 P23 例 3；https://example.edu/limits"),
              ReviewStatus::reviewed);
        point(monday_, QStringLiteral("夹逼准则"), QString(), ReviewStatus::inProgress);
        point(monday_, QStringLiteral("两个重要极限"), QString(), ReviewStatus::notReviewed);
        point(liveSession("2026-09-16").id(), QStringLiteral("习题 1.2 第 5 题"), QString(), ReviewStatus::reviewed);

        TemplateDraft draft;
        // {week} is filled in for each week, so week 1 gives the title 第1周 习题, which the loop
        // below looks for. Offset 0 with weekday 7 puts the deadline on the Sunday of the same
        // week, 2026-09-20 for week 1.
        draft.weeks = {1, 2, 3, 4};
        draft.title = QStringLiteral("第{week}周 习题");
        draft.notes = QStringLiteral("完成第{week}周课后习题，周日晚提交到教学网站。");
        draft.offset = 0;
        draft.weekday = 7;
        SqliteAssignmentRepository assignments(db, clock, ids);
        AssignmentEngine engine(clock, ids);
        assignments.apply(engine.prepare(assignments.load(kCourse), draft.build()));
        // The assignments were written through a separate repository on the same database, so the
        // task list has to be loaded again before the loop can find them.
        await(tasks->load());
        // One generated task done, one plain course task, one done.
        for (const VeloTask& task : tasks->tasks()) {
            if (task.title() == QStringLiteral("第1周 习题")) {
                ASSERT_TRUE(run(tasks->toggle(task)));
            }
        }
        ASSERT_TRUE(run(tasks->save({.title = QStringLiteral("借阅参考书《数学分析八讲》"),
                                     .courseId = kCourse,
                                     .due = kNow + 3 * 86'400'000})));
    }

    // Saves a knowledge point and then finds it again by title to set its review, as the save is
    // only checked for success here. Titles must differ within a session, or each match would be
    // updated. A point meant to stay notReviewed gets no review update at all.
    void point(const QString& sessionId, const QString& title, const QString& notes, ReviewStatus status)
    {
        ASSERT_TRUE(run(controller->saveContent(sessionId, title, notes)));
        for (const CourseContent& content : controller->learningContents(std::nullopt, sessionId)) {
            if (content.title() == title && status != ReviewStatus::notReviewed) {
                ASSERT_TRUE(run(controller->updateReview(*controller->reviewFor(content.id()), status,
                                                         QStringLiteral("2026-09-20"))));
            }
        }
    }

    // Returns the page under its own type, so a caller can go on to use members such as
    // snapshot(). The timer source is set before the page enters the stack, so the page is already
    // on the fixture's timers when it is shown.
    template <typename Page>
    Page* shown(Page* page)
    {
        page->setTimerSource(timers);
        return inStack(page);
    }

    // Leaves four pictures per name: two at the standard height and two as tall as the content,
    // one for each window width. The -full suffix keeps the second pair from overwriting the
    // first.
    void shoot(const QString& name)
    {
        EXPECT_EQ(saveScreenshots(*stack, QStringLiteral("academic"), name).size(), 2);
        EXPECT_EQ(saveScreenshots(*stack, QStringLiteral("academic"), name + QStringLiteral("-full"),
                                  ScreenshotHeight::Content)
                      .size(),
                  2);
    }

    // Takes over the dialog and deletes it, so a caller must not use the pointer afterwards.
    // open() returns at once, unlike exec(), which would block here until someone closed the
    // dialog.
    void shootDialog(QDialog* dialog, const QString& name, bool scrolledToEnd = false)
    {
        dialog->open();
        flushEvents();
        if (scrolledToEnd) {
            // The end of a long dialog: its deadline fields.
            auto* scroll = dialog->findChild<QScrollArea*>();
            scroll->widget()->adjustSize();
            // Resizing the dialog for a picture can change the scroll range, so a position set
            // once could fall short of the end. Following rangeChanged moves the bar to each new
            // maximum. With scroll as the context object, the connection ends when the dialog is
            // deleted.
            QObject::connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, scroll,
                             [scroll](int, int maximum) { scroll->verticalScrollBar()->setValue(maximum); });
        }
        EXPECT_EQ(saveDialogScreenshots(*stack, *dialog, QStringLiteral("academic"), name).size(), 2);
        dialog->hide();
        // The dialogs are created with the stack as parent. Deleting one here takes it out of the
        // stack's children, so it does not linger behind the next dialog or get deleted twice.
        delete dialog;
        flushEvents();
    }

    // Id of the week 1 lecture, set by seedCourse; the session page can be built only after that.
    QString monday_;
};

TEST_F(CourseHomeScreenshotsTest, CourseDetail)
{
    seedCourse();
    shown(new CourseDetail(kCourse, *controller, *tasks, *personal));
    shoot(QStringLiteral("course-detail"));
}

// At a 20 pt desktop font in a 390 px window the page's heading stays one word on one line; its
// actions go below it or onto two lines rather than squeezing it.
TEST_F(CourseHomeScreenshotsTest, TheCoursePageHeadingKeepsToOneLineAtALargeFont)
{
    seedCourse();
    // The font changes before the page is built, so the page is laid out with it from the start.
    useDesktopFont(20);
    inStack(new CourseDetail(kCourse, *controller, *tasks, *personal), QSize(390, 700));
    auto* heading = find<QLabel>(QStringLiteral("course-page-heading"));
    ASSERT_NE(heading, nullptr);
    // Measured with the heading's own font, which need not be the desktop font. A broken or cut
    // heading is narrower than its full text, and a second line would add far more than the 4 px
    // allowed.
    const QFontMetrics metrics(heading->font());
    EXPECT_GE(heading->width(), metrics.horizontalAdvance(heading->text())) << "the heading is cut or broken";
    EXPECT_LE(heading->height(), metrics.height() + 4) << "the heading takes more than one line";
    // The page is destroyed before the font is put back, so the change does not reach a live page.
    stack.reset();
    restoreDesktopFont();
}

TEST_F(CourseHomeScreenshotsTest, CourseDetailArchivedWithoutPage)
{
    put(term("sem-1", 1, "2026-09-14", "2027-01-10", 16, "Asia/Shanghai", kNow - 1000));
    // No page row is stored for this course and its teacher is left out, so the picture shows the
    // course with those parts missing.
    put(Course(header("c2"), "sem-1", "PHY101", "大学物理", QString(), "#648CAD"));
    startAll();
    shown(new CourseDetail("c2", *controller, *tasks, *personal));
    EXPECT_EQ(saveScreenshots(*stack, QStringLiteral("academic"), QStringLiteral("course-detail-archived")).size(), 2);
}

TEST_F(CourseHomeScreenshotsTest, AssignmentsPageAndDialogs)
{
    seedCourse();
    // The page and both previews share this one store, so they work on the same assignments.
    auto repository = std::make_shared<AssignmentStore>(std::make_shared<SqliteAssignmentRepository>(db, clock, ids));
    auto* page = shown(new CourseAssignmentsScreen(kCourse, *controller, *tasks, repository));
    page->setIdSource(ids);
    flushEvents();
    shoot(QStringLiteral("course-assignments"));

    // Copied out of the page, so the dialogs below all start from the same state. The events
    // flushed above let the page load first; without a snapshot there would be nothing to
    // dereference.
    const AssignmentSnapshot snapshot = *page->snapshot();
    shootDialog(new AssignmentTemplateEditor(snapshot, std::nullopt, clock, ids, stack.get()),
                QStringLiteral("assignment-template-editor"));
    auto* periods = new AssignmentTemplateEditor(snapshot, std::nullopt, clock, ids, stack.get());
    // Ticked by a click, as a user would do it, before the dialog is opened and scrolled to its
    // end.
    periods->findChild<QCheckBox*>(QStringLiteral("assignment-use-period"))->click();
    shootDialog(periods, QStringLiteral("assignment-template-editor-end"), true);
    auto* refused = new AssignmentTemplateEditor(snapshot, snapshot.templates().first(), clock, ids, stack.get());
    // The message is set directly, without submitting the form. Its line break shows how the
    // dialog makes room for two lines.
    refused->setError(QStringLiteral("模板只支持 {week} 占位符，请移除其他花括号表达式。\n截止周偏移需为 -60–60，星期需为 1–7。"));
    shootDialog(refused, QStringLiteral("assignment-template-editor-error"));

    // Weeks 3 and 4 leave the template, week 16 joins it with a deadline beyond the term.
    TemplateDraft edited = nextDraft(snapshot);
    edited.weeks = {1, 2, 16};
    // Offset 1 with weekday 2 means Tuesday of the following week: week 1 moves from Sunday
    // 2026-09-20 to Tuesday 2026-09-22, and week 16, which starts on 2026-12-28, would fall due on
    // 2027-01-05.
    edited.offset = 1;
    edited.weekday = 2;
    edited.title = QStringLiteral("第{week}周 习题（周二交）");
    shootDialog(new AssignmentPreview(snapshot, edited.build(), repository, clock, ids, stack.get()),
                QStringLiteral("assignment-preview"));
    auto* chosen = new AssignmentPreview(snapshot, edited.build(), repository, clock, ids, stack.get());
    // The same edit with its open questions answered: what happens to the tasks of weeks 3 and 4,
    // and when week 16 is due. The date given is the one the rule itself would reach, 2027-01-05.
    chosen->chooseRemoval(RemovedAssignments::keepSingle);
    chosen->setExplicitDeadline(16, shanghai("2027-01-05", "23:59"));
    shootDialog(chosen, QStringLiteral("assignment-preview-ready"));
    shootDialog(new ExplicitDeadlineDialog(QStringLiteral("Asia/Shanghai"), 16, stack.get()),
                QStringLiteral("assignment-explicit-deadline"));
}

TEST_F(CourseHomeScreenshotsTest, LearningPages)
{
    seedCourse();
    shown(new CourseLearningScreen(*controller, kCourse, *tasks));
    shoot(QStringLiteral("course-learning"));
    // Destroys the first page together with its stack, so the session page starts in a new one.
    stack.reset();
    shown(new SessionLearningScreen(*controller, monday_, *tasks));
    shoot(QStringLiteral("session-learning"));
}

} // namespace
