// The course assignments page with its template editor and preview on a real space: a weekly
// template for the whole term through the preview (a week beyond the term given a deadline by
// hand, a make-up day moving one deadline), a hand-edited task keeping its change on the next
// preview, weeks leaving the template kept or cancelled, a single assignment deleted after its
// question, the editor's refusals and a preview gone stale, each writing nothing.

#include "academic_screens_fixture.h"

#include "unit/tasks/assignment_fixture.h"

#include "application/tasks/assignment_store.h"

#include "ui/academic/assignment_preview.h"
#include "ui/academic/assignment_template_editor.h"
#include "ui/academic/course_assignments_screen.h"
#include "ui/tasks/task_editor.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/elided_combo_box.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QRadioButton>

using namespace velorin;
using namespace velorin::test;

namespace {

// Takes assignment templates from the editor through the preview to stored tasks, on a real
// database. openPage gives the screen an assignment store of its own beside the shared
// controllers, and applyDraft writes through a separate repository, so it has to run before
// openPage for the page to show its result. A change is submitted in the editor, confirmed in the
// preview and then read back through page_. Tests of refusals compare the stored rows before and
// after.
class CourseAssignmentsTest : public AcademicScreensTest {
protected:
    void seedCourse()
    {
        seedTerm();
        put(course(kCourse, "MATH101", "高等数学"));
    }

    // Applies the draft as a stored template, as an earlier preview would have.
    void applyDraft(const TemplateDraft& draft)
    {
        // Goes the same way as the real preview: read the course's snapshot, work out a plan,
        // apply it. An invalid plan ends the helper before anything is written, and the plan's own
        // errors are printed.
        SqliteAssignmentRepository assignments(db, clock, ids);
        AssignmentEngine engine(clock, ids);
        const AssignmentPlan plan = engine.prepare(assignments.load(kCourse), draft.build());
        ASSERT_TRUE(plan.valid()) << plan.errors.join(' ').toStdString();
        assignments.apply(plan);
    }

    // Weeks 1–4, due Sunday 23:59 of the same week, fixed dates.
    static TemplateDraft sundayDraft()
    {
        TemplateDraft draft;
        draft.weeks = {1, 2, 3, 4};
        draft.title = QStringLiteral("第{week}周 作业");
        draft.notes = QString();
        // Offset 0 with weekday 7 is the Sunday of the week itself: with week 1 starting on Monday
        // 2026-09-14, its work is due on 2026-09-20.
        draft.offset = 0;
        draft.weekday = 7;
        return draft;
    }

    CourseAssignmentsScreen* openPage()
    {
        // The controllers are loaded once and only after the seeding, since the load takes what is
        // in the database then.
        if (!tasks)
            startAll();
        // Works on the same database as the controllers but reads for itself, so a write made
        // elsewhere reaches the page only when it reads again.
        auto store = std::make_shared<AssignmentStore>(std::make_shared<SqliteAssignmentRepository>(db, clock, ids));
        auto* screen = new CourseAssignmentsScreen(kCourse, *controller, *tasks, std::move(store));
        screen->setIdSource(ids);
        screen->setTimerSource(timers);
        page_ = inStack(screen);
        return page_;
    }

    // The button is the one for a new template or the edit button of a stored one. The result is
    // null if no editor appears in time.
    AssignmentTemplateEditor* openEditor(const QString& button)
    {
        EXPECT_TRUE(clickByName(stack.get(), button));
        return waitForDialog<AssignmentTemplateEditor>();
    }

    AssignmentPreview* waitForPreview() { return waitForDialog<AssignmentPreview>(); }

    static QLabel* lineIn(const QWidget* root, const QString& name) { return findByName<QLabel>(root, name); }

    // The messages of the preview's change list, in order.
    static QStringList changeMessages(const AssignmentPreview* preview)
    {
        // Taken from the plan behind the preview, so the check does not depend on how the rows are
        // drawn.
        QStringList messages;
        for (const AssignmentChange& change : preview->plan().changes)
            messages.append(change.message);
        return messages;
    }

    // For previews that are expected to succeed: the button must be enabled and the window must
    // close. The events worked off at the end let the page show the new state before the test goes
    // on.
    static void confirm(AssignmentPreview* preview)
    {
        QPointer<QWidget> guard(preview);
        auto* button = findByName<QPushButton>(preview, "confirm-assignments");
        ASSERT_TRUE(button->isEnabled());
        clickCentre(button);
        ASSERT_TRUE(waitUntilClosed(guard));
        flushEvents();
    }

    // The listed task whose title is that text.
    const VeloTask* listed(const QString& title) const
    {
        // Compares the whole title and skips deleted tasks. The pointer belongs to the snapshot
        // the page holds at this moment, and null means that no such task is listed.
        for (const VeloTask& task : page_->snapshot()->tasks()) {
            if (task.title() == title && !task.deletedAt())
                return &task;
        }
        return nullptr;
    }
    QString cardLine(const VeloTask& task, const QString& line) const
    {
        return textIn(find(QStringLiteral("assignment-task-") + task.id()), line);
    }

    QString assignmentRows()
    {
        // Includes the tasks table, because applying a plan writes the tasks as well as the
        // template, its weeks and the links between them.
        return tableRows(db, {"tasks", "assignment_templates", "assignment_template_weeks", "assignment_instances"});
    }

    // Null until openPage has run, so listed() cannot be used before that.
    CourseAssignmentsScreen* page_ = nullptr;
};

TEST_F(CourseAssignmentsTest, AWeeklyTemplateForTheWholeTermIsPreviewedAndApplied)
{
    seedCourse();
    // Classes on Wednesdays: each week's work is due the Tuesday before the next class. The
    // make-up Saturday 2026-10-10 takes the timetable of Tuesday 2026-10-06.
    put(day("cal-1", "2026-10-10", CalendarEffect::useDay, QStringLiteral("2026-10-06")));
    CourseAssignmentsScreen* screen = openPage();
    EXPECT_EQ(screen->title(), QStringLiteral("高等数学 · 课程作业"));
    EXPECT_EQ(textOf("templates-empty"), QStringLiteral("还没有模板。每周重复的作业可以用模板生成。"));
    EXPECT_EQ(textOf("assignment-tasks-heading"), QStringLiteral("课程作业（0）"));

    AssignmentTemplateEditor* editor = openEditor("add-template");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->title(), QStringLiteral("新增作业模板"));
    // A new template: every week, "第 {week} 周作业", same week, Sunday 23:59, fixed, enabled.
    EXPECT_EQ(editor->weeks(), weeks(1, 16));
    EXPECT_EQ(findByName<QLineEdit>(editor, "assignment-pattern")->text(), QStringLiteral("第 {week} 周作业"));
    EXPECT_EQ(findByName<QLineEdit>(editor, "assignment-offset")->text(), QStringLiteral("0"));
    EXPECT_EQ(findByName<ElidedComboBox>(editor, "assignment-weekday")->currentKey(), QStringLiteral("7"));
    EXPECT_EQ(findByName<QLineEdit>(editor, "assignment-time")->text(), QStringLiteral("23:59"));
    EXPECT_EQ(findByName<ElidedComboBox>(editor, "assignment-policy")->currentKey(), QStringLiteral("fixed_date"));
    EXPECT_TRUE(findByName<QCheckBox>(editor, "assignment-enabled")->isChecked());

    setText(editor, "assignment-pattern", QStringLiteral("第{week}周 作业"));
    // With weekday 2 below, the work of week n is due on the Tuesday of week n + 1: week 1 gives
    // 2026-09-22. The plus sign also shows that a signed number is accepted.
    setText(editor, "assignment-offset", QStringLiteral("+1"));
    findByName<ElidedComboBox>(editor, "assignment-weekday")->setCurrentKey(QStringLiteral("2"));
    // This policy lets the make-up day move a deadline; with fixed dates, week 3 would stay due on
    // 2026-10-06.
    findByName<ElidedComboBox>(editor, "assignment-policy")->setCurrentKey(QStringLiteral("follow_teaching_day"));
    // Submitting the editor only opens the preview; the tasks are written when that is confirmed.
    submit(editor);

    AssignmentPreview* preview = waitForPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(textIn(preview, "preview-zone"), QStringLiteral("时间显示：Asia/Shanghai。确认前不会保存。"));
    EXPECT_EQ(textIn(preview, "preview-template"), QStringLiteral("将保存模板设置。"));
    // Week 16 is due in week 17, beyond the term: it waits for a date given by hand.
    EXPECT_EQ(textIn(preview, "preview-counts"), QStringLiteral("15 份作业将变更；保留 0 份已完成历史、0 份删除记录。"));
    EXPECT_EQ(textIn(findByName<QWidget>(preview, "missing-deadline-16"), "missing-deadline-text"),
              QStringLiteral("第 16 周：截止周超出学期，请为这份作业指定日期或调整模板。"));
    // Fifteen weeks are ready, but a single week without a deadline holds back the whole plan.
    EXPECT_FALSE(findByName<QPushButton>(preview, "confirm-assignments")->isEnabled());

    // A click outside the deadline dialog gives no answer.
    clickCentre(findByName<QPushButton>(preview, "specify-deadline-16"));
    auto* deadline = waitForDialog<ExplicitDeadlineDialog>();
    ASSERT_NE(deadline, nullptr);
    // Needed to see the dialog go, since the variable deadline is used again for the second one.
    const QPointer<QWidget> dismissed(deadline);
    clickOutside(deadline);
    ASSERT_TRUE(waitUntilClosed(dismissed));
    flushEvents();
    // The week is still listed as missing, so closing the dialog did not count as an answer.
    EXPECT_NE(findByName<QWidget>(preview, "missing-deadline-16"), nullptr);

    // The explicit deadline refuses a date that is no date, then takes one.
    clickCentre(findByName<QPushButton>(preview, "specify-deadline-16"));
    deadline = waitForDialog<ExplicitDeadlineDialog>();
    ASSERT_NE(deadline, nullptr);
    EXPECT_EQ(deadline->title(), QStringLiteral("第 16 周的截止日期"));
    // Well formed but not in the calendar: February 2027 has 28 days.
    setText(deadline, "deadline-date", QStringLiteral("2027-02-30"));
    submit(deadline);
    EXPECT_EQ(errorOf(deadline), QStringLiteral("日期或时间无效，请使用 YYYY-MM-DD 和 HH:mm。"));
    // The Tuesday of week 17, which is the day the rule itself would have given had the term gone
    // on.
    setText(deadline, "deadline-date", QStringLiteral("2027-01-05"));
    const QPointer<QWidget> deadlineGuard(deadline);
    submit(deadline);
    ASSERT_TRUE(waitUntilClosed(deadlineGuard));
    flushEvents();
    // The preview stays open and works out its plan again: the row for the missing date gives way
    // to one with the date given, and the count rises from 15 to 16.
    EXPECT_EQ(findByName<QWidget>(preview, "missing-deadline-16"), nullptr);
    EXPECT_EQ(findByName<QPushButton>(preview, "explicit-deadline-16")->text(),
              QStringLiteral("第 16 周单次截止：2027/01/05 23:59"));
    EXPECT_EQ(textIn(preview, "preview-counts"), QStringLiteral("16 份作业将变更；保留 0 份已完成历史、0 份删除记录。"));
    EXPECT_EQ(changeMessages(preview).first(), QStringLiteral("第 1 周：新增"));
    // A date given by hand is kept as a change to that single assignment, hence the addition to
    // the message of week 16 only.
    EXPECT_EQ(changeMessages(preview).last(), QStringLiteral("第 16 周：新增，保留单次设置"));
    confirm(preview);

    // The tasks are written, read back on the page and known to the task controller.
    EXPECT_EQ(screen->shownTaskIds().size(), 16);
    EXPECT_EQ(textOf("assignment-tasks-heading"), QStringLiteral("课程作业（16）"));
    // The task controller keeps a list of its own, so this shows that it was brought up to date
    // and not only the page.
    EXPECT_EQ(tasks->tasks().size(), 16);
    ASSERT_EQ(screen->shownTemplateIds().size(), 1);
    EXPECT_EQ(textIn(find(QStringLiteral("template-") + screen->shownTemplateIds().first()), "template-details"),
              QStringLiteral("已启用 · 作业周 1、2、3、4、5、6、7、8、9、10、11、12、13、14、15、16\n跟随教学日（按校历调休）"));
    const VeloTask* first = listed(QStringLiteral("第1周 作业"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cardLine(*first, "assignment-task-due"), QStringLiteral("截止 2026/09/22 23:59"));
    EXPECT_EQ(cardLine(*first, "assignment-task-kind"), QStringLiteral("待办 · 第 1 周作业"));
    // Week 3 would be due Tuesday 2026-10-06, whose timetable moved to the make-up Saturday.
    EXPECT_EQ(cardLine(*listed(QStringLiteral("第3周 作业")), "assignment-task-due"),
              QStringLiteral("截止 2026/10/10 23:59"));
    EXPECT_EQ(cardLine(*listed(QStringLiteral("第16周 作业")), "assignment-task-kind"),
              QStringLiteral("待办 · 第 16 周作业 · 有单次修改"));

    // Checking again finds nothing to do.
    clickCentre(find(QStringLiteral("check-template-") + screen->shownTemplateIds().first()));
    preview = waitForPreview();
    ASSERT_NE(preview, nullptr);
    // The hand-given deadline of week 16 does not count as a difference from the template either.
    EXPECT_EQ(textIn(preview, "preview-consistent"), QStringLiteral("作业已与模板一致，无需更新。"));
    EXPECT_EQ(textIn(preview, "preview-counts"), QStringLiteral("0 份作业将变更；保留 0 份已完成历史、0 份删除记录。"));
    // With nothing to change there is nothing to confirm, so the window is left by rejecting it.
    EXPECT_FALSE(findByName<QPushButton>(preview, "confirm-assignments")->isEnabled());
    preview->reject();
    flushEvents();
}

TEST_F(CourseAssignmentsTest, AHandEditedTaskKeepsItsChangeOnTheNextPreview)
{
    seedCourse();
    // Stored before the page opens, so the page starts with one template and four tasks.
    applyDraft(sundayDraft());
    CourseAssignmentsScreen* screen = openPage();
    const VeloTask* second = listed(QStringLiteral("第2周 作业"));
    ASSERT_NE(second, nullptr);

    clickCentre(find(QStringLiteral("open-assignment-") + second->id()));
    auto* taskEditor = waitForDialog<TaskEditor>();
    ASSERT_NE(taskEditor, nullptr);
    // Category and course are locked to this course's assignments.
    EXPECT_EQ(taskEditor->category(), TaskCategory::assignment);
    auto* title = findByName<QLineEdit>(taskEditor, "task-title");
    title->clear();
    typeText(title, QStringLiteral("第2周 作业（交纸质版）"));
    const QPointer<QWidget> editorGuard(taskEditor);
    submit(taskEditor);
    ASSERT_TRUE(waitUntilClosed(editorGuard));
    flushEvents();
    // Found under its new title, which also shows that the page has read the saved task.
    const VeloTask* edited = listed(QStringLiteral("第2周 作业（交纸质版）"));
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(cardLine(*edited, "assignment-task-kind"), QStringLiteral("待办 · 第 2 周作业 · 有单次修改"));

    // A new title pattern: every week follows it except the one the user renamed.
    AssignmentTemplateEditor* editor =
        openEditor(QStringLiteral("edit-template-") + screen->shownTemplateIds().first());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->title(), QStringLiteral("编辑作业模板"));
    // Changes the title of all four weeks, so each one turns up in the preview.
    setText(editor, "assignment-pattern", QStringLiteral("第{week}周 习题"));
    submit(editor);
    AssignmentPreview* preview = waitForPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(changeMessages(preview), (QStringList{"第 1 周：更新", "第 2 周：更新，保留单次设置", "第 3 周：更新",
                                                    "第 4 周：更新"}));
    // Rows are numbered from 0 in the order of the changes, so change-1 is week 2.
    auto* weekTwo = findByName<QWidget>(preview, "change-1");
    EXPECT_EQ(textIn(weekTwo, "change-title"), QStringLiteral("第2周 作业（交纸质版）"));
    // A row whose title changes also names the old one.
    EXPECT_EQ(textIn(findByName<QWidget>(preview, "change-0"), "change-old-title"), QStringLiteral("原标题：第1周 作业"));
    confirm(preview);

    EXPECT_NE(listed(QStringLiteral("第1周 习题")), nullptr);
    EXPECT_NE(listed(QStringLiteral("第2周 作业（交纸质版）")), nullptr);
    // The new pattern must not leave a second task for week 2 beside the renamed one.
    EXPECT_EQ(listed(QStringLiteral("第2周 习题")), nullptr);
}

TEST_F(CourseAssignmentsTest, WeeksLeavingTheTemplateAreKeptAsSingleOrCancelled)
{
    seedCourse();
    applyDraft(sundayDraft());
    CourseAssignmentsScreen* screen = openPage();
    // Editing keeps the template's id, so one copy serves both rounds below.
    const QString templateId = screen->shownTemplateIds().first();

    // One full round: take weeks out in the editor, see that the preview waits for a decision,
    // make it and confirm. A failed assertion leaves only this function, not the test.
    const auto removeWeeks = [&](QList<int> weeksOut, std::optional<RemovedAssignments> choice) {
        AssignmentTemplateEditor* editor = openEditor(QStringLiteral("edit-template-") + templateId);
        ASSERT_NE(editor, nullptr);
        // A click switches a chip over, so the weeks passed in have to be selected in the stored
        // template. The second round starts with weeks 1 to 3.
        for (int week : weeksOut)
            clickCentre(findByName<Chip>(editor, QStringLiteral("assignment-week-") + QString::number(week)));
        submit(editor);
        AssignmentPreview* preview = waitForPreview();
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(textIn(preview, "preview-removed"),
                  QString::number(weeksOut.size()) + QStringLiteral(" 份未完成作业不再属于启用的模板范围，请选择处理方式："));
        // No choice yet: nothing can be saved.
        EXPECT_FALSE(findByName<QPushButton>(preview, "confirm-assignments")->isEnabled());
        ASSERT_TRUE(choice.has_value());
        findByName<QRadioButton>(preview, *choice == RemovedAssignments::keepSingle ? QStringLiteral("removal-keepSingle")
                                                                                  : QStringLiteral("removal-cancel"))
            ->click();
        flushEvents();
        // Found again by name after the events have run, so the check holds even if the choice
        // caused the preview to be rebuilt.
        EXPECT_TRUE(findByName<QRadioButton>(preview, *choice == RemovedAssignments::keepSingle
                                                          ? QStringLiteral("removal-keepSingle")
                                                          : QStringLiteral("removal-cancel"))
                        ->isChecked());
        confirm(preview);
    };

    removeWeeks({4}, RemovedAssignments::keepSingle);
    // A kept assignment loses its tie to the template: the line no longer names a week.
    EXPECT_EQ(cardLine(*listed(QStringLiteral("第4周 作业")), "assignment-task-kind"), QStringLiteral("待办 · 单次作业"));
    removeWeeks({3}, RemovedAssignments::cancel);
    // A cancelled assignment keeps its week and stays on the list.
    EXPECT_EQ(cardLine(*listed(QStringLiteral("第3周 作业")), "assignment-task-kind"),
              QStringLiteral("已取消 · 第 3 周作业"));
    // Open ones first, then closed ones; each group by due time.
    QStringList titles;
    for (const QString& id : screen->shownTaskIds())
        titles.append(textIn(find(QStringLiteral("assignment-task-") + id), "assignment-task-title"));
    // Week 3 is due before week 4 but comes last, because being cancelled puts it in the closed
    // group.
    EXPECT_EQ(titles, (QStringList{"第1周 作业", "第2周 作业", "第4周 作业", "第3周 作业"}));
    EXPECT_EQ(textIn(find(QStringLiteral("template-") + templateId), "template-details"),
              QStringLiteral("已启用 · 作业周 1、2\n固定日期（节假日不顺延）"));
}

TEST_F(CourseAssignmentsTest, DeletingATemplateOrASingleAssignmentAsksFirst)
{
    seedCourse();
    applyDraft(sundayDraft());
    CourseAssignmentsScreen* screen = openPage();
    const VeloTask* first = listed(QStringLiteral("第1周 作业"));
    ASSERT_NE(first, nullptr);
    // Copied because the deletion makes the page read again, after which the task pointer may no
    // longer be valid.
    const QString firstId = first->id();

    clickCentre(find(QStringLiteral("delete-assignment-") + firstId));
    auto* question = waitForDialog<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(textIn(question, "confirm-title"), QStringLiteral("删除这份作业？"));
    EXPECT_EQ(textIn(question, "confirm-text"),
              QStringLiteral("“第1周 作业”将从课程作业和任务列表移除。核对模板不会重新生成这份已删除作业。"));
    clickCentre(question->yesButton());
    // The deletion is carried out after the answer, so the test waits up to two seconds for the
    // list to drop from four to three.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->shownTaskIds().size() == 3; }, 2000));
    EXPECT_EQ(textOf("assignment-tasks-heading"), QStringLiteral("课程作业（3）"));

    // Deleting the template previews its deleted form; the open weeks need a choice.
    clickCentre(find(QStringLiteral("delete-template-") + screen->shownTemplateIds().first()));
    AssignmentPreview* preview = waitForPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(textIn(preview, "preview-template"), QStringLiteral("模板将删除，历史作业保留。"));
    // The one deletion record is the week 1 task removed above. The three open tasks are not
    // counted as changes while no choice has been made.
    EXPECT_EQ(textIn(preview, "preview-counts"), QStringLiteral("0 份作业将变更；保留 0 份已完成历史、1 份删除记录。"));
    findByName<QRadioButton>(preview, "removal-keepSingle")->click();
    flushEvents();
    confirm(preview);
    EXPECT_TRUE(screen->shownTemplateIds().isEmpty());
    EXPECT_TRUE(find("templates-empty")->isVisible());
    // Kept as single assignments, the three tasks outlive their template.
    EXPECT_EQ(screen->shownTaskIds().size(), 3);
}

TEST_F(CourseAssignmentsTest, TheTemplateEditorRefusesBadInputAndWritesNothing)
{
    seedCourse();
    // A deadline at the end of period 4 instead of a fixed time, so that the template depends on a
    // period which can be taken away.
    TemplateDraft byPeriod = sundayDraft();
    byPeriod.time.reset();
    byPeriod.period = 4;
    byPeriod.edge = QStringLiteral("end");
    // The order matters: the draft needs period 4 to give a valid plan, the period is removed
    // after that, and the page is opened last so that it loads the term without it.
    applyDraft(byPeriod);
    // Period 4 is removed from the term afterwards.
    db.exec(QStringLiteral("UPDATE semester_periods SET deleted_at = 5000 WHERE period_number = 4"));
    CourseAssignmentsScreen* screen = openPage();
    const QString templateId = screen->shownTemplateIds().first();
    const QString before = assignmentRows();

    // edit brings one mistake into an open editor, and expected is a line that must then be among
    // the reasons shown.
    struct Case {
        const char* name;
        std::function<void(AssignmentTemplateEditor*)> edit;
        QString expected;
    };
    const QList<Case> cases{
        {"stray brace", [](AssignmentTemplateEditor* e) { setText(e, "assignment-pattern", "第{week}周 {作业"); },
         "模板只支持 {week} 占位符，请移除其他花括号表达式。"},
        {"another brace expression",
         [](AssignmentTemplateEditor* e) { setText(e, "assignment-pattern", "第{Week}周作业"); },
         "模板只支持 {week} 占位符，请移除其他花括号表达式。"},
        {"blank title", [](AssignmentTemplateEditor* e) { setText(e, "assignment-pattern", QStringLiteral("  \u3000")); },
         "标题需为 1–120 字，备注最多 2,000 字。"},
        {"offset with a fraction", [](AssignmentTemplateEditor* e) { setText(e, "assignment-offset", "1.5"); },
         "截止周偏移请填写整数。"},
        {"offset in Chinese", [](AssignmentTemplateEditor* e) { setText(e, "assignment-offset", "一"); },
         "截止周偏移请填写整数。"},
        {"empty offset", [](AssignmentTemplateEditor* e) { setText(e, "assignment-offset", " "); },
         "截止周偏移请填写整数。"},
        {"offset beyond the limit", [](AssignmentTemplateEditor* e) { setText(e, "assignment-offset", "61"); },
         "截止周偏移需为 -60–60，星期需为 1–7。"},
        {"no weeks", [](AssignmentTemplateEditor* e) { clickCentre(findByName<QPushButton>(e, "assignment-weeks-clear")); },
         "请选择学期范围内的有效作业周。"},
        {"period that no longer exists", [](AssignmentTemplateEditor*) {},
         "请选择本学期已有节次及开始/结束时刻。"},
        {"bad fixed time",
         [](AssignmentTemplateEditor* e) {
             // The stored template uses a period, so this is switched off first to make the fixed
             // time count. 24:00 is one minute past the last valid time.
             findByName<QCheckBox>(e, "assignment-use-period")->click();
             setText(e, "assignment-time", "24:00");
         },
         "固定截止时间请填写 HH:mm。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the stored template in a new editor, so one mistake does not carry
        // over to the next.
        AssignmentTemplateEditor* editor = openEditor(QStringLiteral("edit-template-") + templateId);
        ASSERT_NE(editor, nullptr);
        // The stored period is gone from the term, so its field shows no value.
        EXPECT_EQ(findByName<ElidedComboBox>(editor, "assignment-period")->currentIndex(), -1);
        c.edit(editor);
        submit(editor);
        // The editor can show several reasons, one to a line, so a case looks only for its own.
        QStringList lines = errorOf(editor).split(QLatin1Char('\n'));
        EXPECT_TRUE(lines.contains(c.expected)) << errorOf(editor).toStdString();
        EXPECT_TRUE(editor->isVisible());
        // A short wait, as it can only end without a preview.
        EXPECT_EQ(waitForDialog<AssignmentPreview>(50), nullptr);
        editor->reject();
        flushEvents();
    }
    // Compared once after all the cases, so a write by any one of them would show.
    EXPECT_EQ(assignmentRows(), before);
}

TEST_F(CourseAssignmentsTest, APreviewOfDataChangedMeanwhileIsRefusedAndWritesNothing)
{
    seedCourse();
    applyDraft(sundayDraft());
    CourseAssignmentsScreen* screen = openPage();
    AssignmentTemplateEditor* editor =
        openEditor(QStringLiteral("edit-template-") + screen->shownTemplateIds().first());
    ASSERT_NE(editor, nullptr);
    setText(editor, "assignment-pattern", QStringLiteral("第{week}周 习题"));
    submit(editor);
    // The plan in this window was worked out from the rows as they are now, before the other
    // write.
    AssignmentPreview* preview = waitForPreview();
    ASSERT_NE(preview, nullptr);

    // Another writer edits the template while the preview is open.
    SqliteAssignmentRepository other(db, clock, ids);
    // Reads and writes past the page's store, so the open preview gets no notice of it.
    const AssignmentSnapshot current = other.load(kCourse);
    // Built from the stored state, so this is an edit of the same template and not a second one.
    TemplateDraft elsewhere = nextDraft(current);
    elsewhere.title = QStringLiteral("第{week}周 别处修改");
    AssignmentEngine engine(clock, ids);
    other.apply(engine.prepare(current, elsewhere.build()));
    // Taken after the other write, so equal rows later mean that the refused confirmation added
    // nothing.
    const QString before = assignmentRows();

    // Clicked directly, because confirm() expects the window to close and here it has to stay open
    // with a reason.
    clickCentre(findByName<QPushButton>(preview, "confirm-assignments"));
    flushEvents();
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(errorOf(preview), QStringLiteral("预览已过期，请重新核对并生成。"));
    EXPECT_EQ(assignmentRows(), before);
    // Even this rejection makes the page read again, which is how the title written elsewhere gets
    // onto the list.
    preview->reject();
    flushEvents();
    // The page reads again after any answer of the preview.
    EXPECT_NE(listed(QStringLiteral("第1周 别处修改")), nullptr);
}

TEST_F(CourseAssignmentsTest, ACourseTheControllerNoLongerKnowsCountsAsArchived)
{
    seedCourse();
    applyDraft(sundayDraft());
    openPage();
    const VeloTask* first = listed(QStringLiteral("第1周 作业"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(find<QPushButton>(QStringLiteral("open-assignment-") + first->id())->text(),
              QStringLiteral("编辑作业 / 状态"));
    // Archived while the page is open, so the page has to react to the controller and not only
    // look at the course when it is built.
    ASSERT_TRUE(run(controller->archiveCourse(*controller->course(kCourse))));
    flushEvents();
    EXPECT_TRUE(find("assignments-archived")->isVisible());
    // The buttons that would add or delete something are switched off.
    for (const QString& name : QStringList{"add-template", "add-single-assignment", "delete-assignment-" + first->id()})
        EXPECT_FALSE(find(name)->isEnabled()) << name.toStdString();
    // Looked up again, since the change may have rebuilt the cards. The task can still be opened,
    // but the text now offers viewing instead of editing.
    auto* open = find<QPushButton>(QStringLiteral("open-assignment-") + first->id());
    EXPECT_EQ(open->text(), QStringLiteral("查看作业"));
    EXPECT_TRUE(open->isEnabled());
}

} // namespace
