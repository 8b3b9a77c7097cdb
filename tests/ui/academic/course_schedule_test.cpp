// The course timetable page and its rule editor on a real space: a rule for odd weeks generated
// through a confirmed preview, the session list and counts, disabling, regenerating and deleting
// a rule, deleting a cancelled session, the editor's refusals with the input kept, a declined and a stale preview writing
// nothing, the read-only archived course, and the course card that opens the page.

#include "academic_screens_fixture.h"

#include "ui/academic/course_schedule_screen.h"
#include "ui/academic/courses_screen.h"
#include "ui/academic/rule_editor.h"
#include "ui/widgets/card.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/snack_bar_host.h"

#include <QCheckBox>
#include <QComboBox>

using namespace velorin;
using namespace velorin::test;

namespace {

// Drives the timetable page the way a user does: the helpers find widgets by object name, click or
// fill them, and flush events before the tests look at the result. A change to a rule goes from
// the page or its editor to a schedule preview, which `plans` records in `shown` and answers with
// `answer`; the controller then writes, and the tests compare the page's texts with the database
// rows. The tests seed their rows before they open the page, and share one tracked dialog,
// `editor_`.
class CourseScheduleTest : public AcademicScreensTest {
protected:
    CourseScheduleScreen* page(const QString& courseId = QStringLiteral("c1"))
    {
        // The screen takes `*tasks` by dereference, so the services must be running first. The
        // check lets a test call startAll() itself, as Screenshots does to apply rules before the
        // page exists, without starting twice.
        if (!tasks)
            startAll();
        auto* screen = new CourseScheduleScreen(*controller, courseId, *tasks);
        // With the fixture's confirmer in place a preview is answered from `plans.answer`, so a
        // test can accept or decline it and count how many were asked for.
        screen->setPlanConfirmer(plans.confirmer());
        screen->setTimerSource(timers);
        return inStack(screen);
    }

    void seedMath()
    {
        seedTerm();
        put(course("c1", "MATH101", "高等数学"));
    }

    // Clicks the named button and waits for the dialog it opens. The default adds a rule;
    // "edit-rule-" with a rule id edits that one. The function returns a value, so it can't use
    // ASSERT macros: callers must check the result for null before they use it.
    RuleEditor* openEditor(const QString& button = QStringLiteral("add-rule"))
    {
        EXPECT_TRUE(clickByName(stack.get(), button));
        auto* editor = waitForDialog<RuleEditor>();
        EXPECT_NE(editor, nullptr);
        // Tracked as well as returned, because the returned raw pointer says nothing about the
        // dialog's life once it closes, while the QPointer turns null.
        editor_ = editor;
        return editor;
    }

    // A choice by the user in one of the period fields.
    static void choosePeriod(const RuleEditor* editor, const QString& field, qint64 number)
    {
        auto* box = findByName<ElidedComboBox>(editor, field);
        ASSERT_NE(box, nullptr);
        // The items are looked up by their data, the period number as a string, so the helper
        // doesn't depend on the label with its times. A period missing from the term gives -1 and
        // fails the next check.
        const int index = box->findData(QString::number(number));
        ASSERT_GE(index, 0);
        box->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which QComboBox keeps for choices by the
        // user. It is emitted by hand so that code listening for a user's choice runs too.
        Q_EMIT box->activated(index);
    }

    static void press(const RuleEditor* editor, const QString& name)
    {
        clickCentre(findByName<QWidget>(editor, name));
        // Lets queued work finish before the caller reads the editor, for instance its weeks after
        // a preset.
        flushEvents();
    }

    // The Monday periods 1–2 rule in odd weeks 1–15 in room A101, confirmed and applied.
    void addOddWeeksRule()
    {
        RuleEditor* editor = openEditor();
        ASSERT_NE(editor, nullptr);
        choosePeriod(editor, "rule-end", 2);
        press(editor, "week-preset-odd");
        // The spaces around the room are deliberate: the saved rule is later expected to hold
        // "A101", which shows that the input is trimmed.
        setText(editor, "rule-location", QStringLiteral("  A101 "));
        submit(editor);
        // The streamed text is evaluated on failure alone, so errorOf() isn't called on an editor
        // that has closed as expected.
        ASSERT_TRUE(waitUntilClosed(editor_)) << errorOf(editor).toStdString();
        flushEvents();
    }

    // Gives the first rule of course c1 that counts as live, or nothing. Tests use it to learn the
    // id of a rule created through the editor, which they can't know in advance.
    std::optional<CourseRule> liveRule() const
    {
        for (const CourseRule& rule : controller->rules()) {
            if (rule.meta().isLive() && rule.courseId() == QLatin1String("c1"))
                return rule;
        }
        return std::nullopt;
    }

    // Looks for the part inside one rule's card, because part names such as "rule-title" repeat
    // from card to card and a search over the whole page could hit another rule.
    QString ruleText(const QString& ruleId, const QString& part) const
    {
        return textIn(find(QStringLiteral("rule-") + ruleId), part);
    }
    QString sessionText(const QString& sessionId, const QString& part) const
    {
        return textIn(find(QStringLiteral("session-") + sessionId), part);
    }

    // Turns null when the dialog is destroyed. A null value therefore means closed, and a non-null
    // one after a submit means the editor was refused or declined and is still there.
    QPointer<QWidget> editor_;
};

// Follows one rule from the empty page to the stored sessions. A first editor is opened for its
// defaults and cancelled, a second one is filled in and confirmed, and the result is then read
// from the preview, the rule card, the session list and the table.
TEST_F(CourseScheduleTest, AnOddWeeksRuleGeneratesItsSessionsThroughTheConfirmation)
{
    seedMath();
    CourseScheduleScreen* screen = page();
    EXPECT_EQ(screen->title(), QStringLiteral("高等数学 · 排课与课次"));
    EXPECT_EQ(textOf("schedule-zone"), QStringLiteral("学校时间：Asia/Shanghai。每周多次上课可以添加多条规则。"));
    EXPECT_EQ(textOf("schedule-no-rules"),
              QStringLiteral("还没有排课规则。先在学期设置中填写节次，再添加上课星期和有效周。"));
    EXPECT_EQ(textOf("sessions-heading"), QStringLiteral("上课课次 · 0"));

    RuleEditor* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    // A new rule: Monday, the first period for one period, a lecture, enabled, every week.
    EXPECT_EQ(editor->title(), QStringLiteral("添加排课规则"));
    EXPECT_EQ(findByName<QComboBox>(editor, "rule-weekday")->currentText(), QStringLiteral("周一"));
    EXPECT_EQ(findByName<QComboBox>(editor, "rule-start")->currentText(), QStringLiteral("第 1 节 08:00–08:45"));
    EXPECT_EQ(findByName<QComboBox>(editor, "rule-end")->currentText(), QStringLiteral("第 1 节 08:00–08:45"));
    EXPECT_EQ(findByName<QComboBox>(editor, "rule-type")->currentText(), QStringLiteral("讲课"));
    EXPECT_TRUE(findByName<QCheckBox>(editor, "rule-enabled")->isChecked());
    // The seeded term has 16 teaching weeks, so "every week" is 1 to 16.
    EXPECT_EQ(editor->weeks(), weeks(1, 16));
    // The notice about missing periods isn't created at all when the term has periods, so the
    // search finds no widget.
    EXPECT_EQ(findByName<QWidget>(editor, "rule-no-periods"), nullptr);
    clickCentre(editor->cancelButton());
    ASSERT_TRUE(waitUntilClosed(editor_));
    flushEvents();
    // Cancelling must not ask for a preview. It also makes the count of 1 after the next rule
    // belong to that rule alone.
    EXPECT_TRUE(plans.shown.isEmpty());

    addOddWeeksRule();
    ASSERT_EQ(plans.shown.size(), 1);
    // One change for each odd week from 1 to 15, which makes 8.
    EXPECT_EQ(plans.shown[0].changes().size(), 8);

    const std::optional<CourseRule> rule = liveRule();
    ASSERT_TRUE(rule.has_value());
    EXPECT_EQ(rule->location(), QStringLiteral("A101"));
    EXPECT_EQ(screen->shownRuleIds(), QStringList{rule->id()});
    // The empty notice is still on the page but hidden, which textOf() reports with this marker in
    // place of the label's text.
    EXPECT_EQ(textOf("schedule-no-rules"), QStringLiteral("<hidden>"));
    EXPECT_EQ(ruleText(rule->id(), "rule-title"), QStringLiteral("周一 · 第 1–2 节 · 讲课"));
    EXPECT_EQ(ruleText(rule->id(), "rule-details"), QStringLiteral("第 1、3、5、7、9、11、13、15 周\nA101"));
    EXPECT_EQ(ruleText(rule->id(), "rule-key"), QStringLiteral("规则编号：") + rule->ruleKey());

    EXPECT_EQ(textOf("sessions-heading"), QStringLiteral("上课课次 · 8"));
    EXPECT_EQ(textOf("sessions-cancelled"), QStringLiteral("已取消 0 次（不计入上课数量，可单独删除）。"));
    const QStringList ids = screen->shownSessionIds();
    ASSERT_EQ(ids.size(), 8);
    // Week 1 starts on Monday 2026-09-14. The session runs from the start of period 1 at 08:00 to
    // the end of period 2 at 09:40, so the break between them is part of it.
    EXPECT_EQ(sessionText(ids.first(), "session-title"), QStringLiteral("W1L1 · 2026-09-14 08:00–09:40"));
    EXPECT_EQ(sessionText(ids.first(), "session-subtitle"), QStringLiteral("A101 · 上课\n来源：2026-09-14"));
    // Week 15 lies 14 weeks, or 98 days, after 2026-09-14, which is 2026-12-21.
    EXPECT_EQ(sessionText(ids.last(), "session-title"), QStringLiteral("W15L1 · 2026-12-21 08:00–09:40"));
    // Only cancelled sessions offer their deletion.
    EXPECT_FALSE(find(QStringLiteral("delete-session-") + ids.first())->isVisibleTo(screen));
    // Counted in the table, so the list on the page can't pass with sessions that were never
    // written.
    EXPECT_EQ(count("SELECT count(*) FROM course_sessions WHERE deleted_at IS NULL"), 8);
}

// Takes one rule through two steps. Disabling cancels its 8 sessions but keeps the rule card;
// deleting it removes the card and leaves the 8 sessions listed. The session ids stay the same
// throughout, so `first` is read again after the deletion.
TEST_F(CourseScheduleTest, DisablingARuleCancelsItsSessionsAndDeletingItKeepsTheRecords)
{
    seedMath();
    CourseScheduleScreen* screen = page();
    addOddWeeksRule();
    const QString ruleId = liveRule()->id();

    RuleEditor* editor = openEditor(QStringLiteral("edit-rule-") + ruleId);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->title(), QStringLiteral("编辑排课规则"));
    EXPECT_EQ(findByName<QLineEdit>(editor, "rule-location")->text(), QStringLiteral("A101"));
    // The stored weeks must come back exactly; a new rule would start with all 16.
    EXPECT_EQ(editor->weeks(), (QList<qint64>{1, 3, 5, 7, 9, 11, 13, 15}));
    findByName<QCheckBox>(editor, "rule-enabled")->setChecked(false);
    submit(editor);
    ASSERT_TRUE(waitUntilClosed(editor_)) << errorOf(editor).toStdString();
    flushEvents();
    // A saved rule closes the editor without a snack bar.
    EXPECT_FALSE(screen->snackBar()->isShowing());
    // The last preview is the one for the disabling. All 8 sessions count as cancelled in it.
    EXPECT_EQ(plans.shown.last().cancelled(), 8);
    EXPECT_EQ(ruleText(ruleId, "rule-title"), QStringLiteral("周一 · 第 1–2 节 · 讲课 · 已停用"));
    // A disabled rule can't produce sessions, so its regenerate button is off while the edit
    // button still works, as the next step needs.
    EXPECT_FALSE(find(QStringLiteral("regenerate-rule-") + ruleId)->isEnabled());
    // The heading counts sessions that take place, so it drops to 0, while the list below keeps
    // the 8 cancelled ones. That is why shownSessionIds().first() still has a value.
    EXPECT_EQ(textOf("sessions-heading"), QStringLiteral("上课课次 · 0"));
    EXPECT_EQ(textOf("sessions-cancelled"), QStringLiteral("已取消 8 次（不计入上课数量，可单独删除）。"));
    const QString first = screen->shownSessionIds().first();
    EXPECT_EQ(sessionText(first, "session-subtitle"), QStringLiteral("A101 · 已取消\n来源：2026-09-14"));
    EXPECT_TRUE(find(QStringLiteral("delete-session-") + first)->isVisibleTo(screen));

    // Deleting from the editor: the snack bar on the page, the sessions kept as records.
    editor = openEditor(QStringLiteral("edit-rule-") + ruleId);
    ASSERT_NE(editor, nullptr);
    press(editor, "delete-rule");
    ASSERT_TRUE(waitUntilClosed(editor_)) << errorOf(editor).toStdString();
    flushEvents();
    EXPECT_TRUE(screen->snackBar()->isShowing());
    EXPECT_EQ(screen->snackBar()->message(), QStringLiteral("规则已删除，原有课次记录已保留。"));
    EXPECT_TRUE(screen->shownRuleIds().isEmpty());
    EXPECT_EQ(screen->shownSessionIds().size(), 8);
    // The same session now carries a third mark, that its rule is deleted, and keeps its source
    // date.
    EXPECT_EQ(sessionText(first, "session-subtitle"),
              QStringLiteral("A101 · 已取消 · 规则已删除\n来源：2026-09-14"));
}

// Uses the buttons on the page in place of the editor. The previews add up over the test: 1 for
// adding the rule, 2 with the declined deletion, 3 with the regeneration and 4 with the check of
// the term, so each action is seen to ask exactly once.
TEST_F(CourseScheduleTest, ThePageRegeneratesFromARuleDeletesItAndChecksTheTermThroughPreviews)
{
    seedMath();
    CourseScheduleScreen* screen = page();
    addOddWeeksRule();
    const QString ruleId = liveRule()->id();

    // A declined preview writes nothing and shows no snack bar.
    plans.answer = false;
    // A snapshot of the rows taken before the click; comparing it afterwards shows that a declined
    // preview left them as they were, not merely that the rule is still listed.
    const QString before = academicRows();
    ASSERT_TRUE(clickByName(stack.get(), QStringLiteral("delete-rule-") + ruleId));
    flushEvents();
    EXPECT_EQ(plans.shown.size(), 2);
    EXPECT_EQ(academicRows(), before);
    EXPECT_FALSE(screen->snackBar()->isShowing());

    // The answer holds until it is changed, so it must be set back before the actions that are
    // meant to go through.
    plans.answer = true;
    ASSERT_TRUE(clickByName(stack.get(), QStringLiteral("regenerate-rule-") + ruleId));
    flushEvents();
    EXPECT_EQ(plans.shown.size(), 3);
    EXPECT_EQ(screen->snackBar()->message(), QStringLiteral("已按所选规则重新生成课次。"));

    ASSERT_TRUE(clickByName(stack.get(), QStringLiteral("check-sessions")));
    flushEvents();
    EXPECT_EQ(plans.shown.size(), 4);
    EXPECT_EQ(screen->snackBar()->message(), QStringLiteral("课表已更新。"));

    ASSERT_TRUE(clickByName(stack.get(), QStringLiteral("delete-rule-") + ruleId));
    flushEvents();
    EXPECT_EQ(screen->snackBar()->message(), QStringLiteral("规则已删除，原有课次记录已保留。"));
    EXPECT_TRUE(screen->shownRuleIds().isEmpty());
    // Deletion marks the row with `deleted_at` and keeps it, so the rule is gone from the page but
    // still counted here.
    EXPECT_EQ(count("SELECT count(*) FROM course_rules WHERE deleted_at IS NOT NULL"), 1);
}

// Walks one open editor through several mistakes. After each refusal just the faulty part is
// mended, so the next sentence can come from the new mistake alone, and at the end the rows must
// equal the snapshot taken at the start.
TEST_F(CourseScheduleTest, TheEditorRefusesBadRulesWithTheirSentencesAndKeepsTheInput)
{
    seedMath();
    page();
    const QString before = academicRows();
    const QString periodsText = QStringLiteral("高等数学的排课引用了未设置的节次，请先补齐学期节次或调整排课。");
    const QString weeksText = QStringLiteral("请选择有效的星期和教学周，周次不能超过学期范围。");

    RuleEditor* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    // An end period before the start is allowed in the dialog and refused by the preview.
    choosePeriod(editor, "rule-start", 3);
    choosePeriod(editor, "rule-end", 2);
    submit(editor);
    EXPECT_EQ(errorOf(editor), periodsText);
    EXPECT_EQ(findByName<QComboBox>(editor, "rule-start")->currentText(), QStringLiteral("第 3 节 10:00–10:45"));

    // Periods 3 to 4 are valid again, so the refusal that follows can be about the empty weeks and
    // nothing else.
    choosePeriod(editor, "rule-end", 4);
    press(editor, "week-preset-clear");
    EXPECT_TRUE(editor->weeks().isEmpty());
    submit(editor);
    EXPECT_EQ(errorOf(editor), weeksText);

    // The presets over the 16-week term.
    press(editor, "week-preset-even");
    EXPECT_EQ(editor->weeks(), (QList<qint64>{2, 4, 6, 8, 10, 12, 14, 16}));
    EXPECT_TRUE(findByName<Chip>(editor, "week-chip-16")->isChecked());
    EXPECT_FALSE(findByName<Chip>(editor, "week-chip-15")->isChecked());
    // A single chip adds its week to the preset's choice: 15 joins the even weeks. The next preset
    // then replaces the whole selection with 1 to 16.
    clickCentre(findByName<Chip>(editor, "week-chip-15"));
    EXPECT_TRUE(editor->weeks().contains(15));
    press(editor, "week-preset-all");
    EXPECT_EQ(editor->weeks(), weeks(1, 16));

    // The room takes at most 120 characters.
    setText(editor, "rule-location", QString(121, QChar(u'室')));
    EXPECT_EQ(findByName<QLineEdit>(editor, "rule-location")->text().size(), 120);
    EXPECT_FALSE(editor_.isNull());
    EXPECT_EQ(academicRows(), before);
}

// Two refusals in one editor. The first comes from a week outside the 16-week term, the second
// from a rule that was changed after the editor had opened.
TEST_F(CourseScheduleTest, AWeekBeyondTheTermAndAStaleEditAreRefusedAndNothingIsWritten)
{
    seedMath();
    // Stored directly as a row, because a rule with week 20 could not be made through the editor:
    // its preview refuses that week.
    put(rule("r1", "c1", 2, {1, 2, 20}));
    page();
    const QString before = academicRows();

    RuleEditor* editor = openEditor(QStringLiteral("edit-rule-r1"));
    ASSERT_NE(editor, nullptr);
    // Week 20 has no chip but stays selected, and the preview refuses it.
    EXPECT_EQ(findByName<QWidget>(editor, "week-chip-20"), nullptr);
    EXPECT_EQ(editor->weeks(), (QList<qint64>{1, 2, 20}));
    submit(editor);
    EXPECT_EQ(errorOf(editor), QStringLiteral("请选择有效的星期和教学周，周次不能超过学期范围。"));
    // The preset drops week 20 along with the rest of the old selection. The weeks are valid from
    // here on, so the next refusal is due to the stale rule alone.
    press(editor, "week-preset-odd");
    EXPECT_FALSE(editor->weeks().contains(20));

    // The rule changed elsewhere after the dialog opened.
    const std::optional<SchedulePlan> other = controller->prepareRule(
        {.courseId = "c1", .end = 2, .existing = controller->rule("r1"), .location = "B202", .start = 1,
         .weekday = 2, .weeks = weeks(1, 2)});
    ASSERT_TRUE(other.has_value()) << controller->message().value_or("").toStdString();
    ASSERT_TRUE(run(controller->applySchedule(*other)));
    // The other edit did write, so the refused submit is measured against a second snapshot. The
    // last check, that both snapshots differ, shows that academicRows() notices such a change.
    const QString afterOther = academicRows();
    submit(editor);
    EXPECT_EQ(errorOf(editor), QStringLiteral("排课已变化，请重新打开。"));
    EXPECT_FALSE(editor_.isNull());
    EXPECT_EQ(academicRows(), afterOther);
    EXPECT_NE(afterOther, before);
}

// Submits the same editor twice. The first preview is declined, which is no error: the dialog
// stays, without a message and ready for another try. The second is accepted, but the schedule has
// changed under it and applying is refused.
TEST_F(CourseScheduleTest, APreviewGoneStaleIsRefusedWhenAppliedAndADeclinedOneKeepsTheDialogOpen)
{
    seedMath();
    put(course("c2", "PHY101", "大学物理"));
    page();
    const QString before = academicRows();

    RuleEditor* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    setText(editor, "rule-location", QStringLiteral("A101"));
    plans.answer = false;
    submit(editor);
    EXPECT_FALSE(editor_.isNull());
    EXPECT_EQ(errorOf(editor), QString());
    EXPECT_EQ(findByName<QLineEdit>(editor, "rule-location")->text(), QStringLiteral("A101"));
    EXPECT_TRUE(findByName<QWidget>(editor, "editor-submit")->isEnabled());
    EXPECT_EQ(academicRows(), before);

    plans.answer = true;
    // Runs between the making of the preview and its being applied. The rule it saves is for
    // another course, on another weekday, and c1's preview still goes stale: a preview depends on
    // more of the schedule than its own course.
    plans.meanwhile = [this] {
        const std::optional<SchedulePlan> other = controller->prepareRule(
            {.courseId = "c2", .end = 2, .start = 1, .weekday = 3, .weeks = weeks(1, 2)});
        ASSERT_TRUE(other.has_value());
        ASSERT_TRUE(run(controller->applySchedule(*other)));
    };
    submit(editor);
    EXPECT_FALSE(editor_.isNull());
    EXPECT_EQ(errorOf(editor), QStringLiteral("预览已过期，请重新预览后再确认。"));
    // Counts deleted rows too, so c1 never got a rule. The check is limited to c1 because the rule
    // for c2 was really saved.
    EXPECT_EQ(count("SELECT count(*) FROM course_rules WHERE course_id = 'c1'"), 0);
}

// Deletes one session out of 8 cancelled ones. The question is answered with no first, which must
// change nothing, and then with yes.
TEST_F(CourseScheduleTest, ACancelledSessionIsDeletedAfterItsOwnQuestion)
{
    seedMath();
    CourseScheduleScreen* screen = page();
    addOddWeeksRule();
    const QString ruleId = liveRule()->id();
    // Disables the rule through the controller, without the editor, to get cancelled sessions.
    // Passing the live rule as `existing` makes this an edit; without it a second rule would be
    // prepared.
    ASSERT_TRUE(run(controller->applySchedule(*controller->prepareRule(
        {.courseId = "c1", .enabled = false, .end = 2, .existing = liveRule(), .location = "A101", .start = 1,
         .weekday = 1, .weeks = {1, 3, 5, 7, 9, 11, 13, 15}}))));
    flushEvents();
    const QString first = screen->shownSessionIds().first();
    const QString before = academicRows();

    // Asks the question anew for each answer, since the dialog closes after either. It returns a
    // pointer, so it reports with EXPECT and the test itself stops on null.
    const auto ask = [&]() -> ConfirmDialog* {
        EXPECT_TRUE(clickByName(stack.get(), QStringLiteral("delete-session-") + first));
        auto* dialog = waitForDialog<ConfirmDialog>();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    };
    ConfirmDialog* dialog = ask();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(textIn(dialog, "confirm-title"), QStringLiteral("删除已取消课次？"));
    EXPECT_EQ(textIn(dialog, "confirm-text"),
              QStringLiteral("高等数学 · W1L1\n2026-09-14 08:00–09:40\n\n删除后，这次课将从列表和统计中移除，"
                             "普通重新生成不会恢复。其他课次与排课规则不受影响。"
                             "如需恢复，可在有效规则下选择“从此规则重新生成课次”。"));
    // A click outside doesn't count as no for this question, so the no button is used to decline.
    EXPECT_FALSE(dialog->outsideClickAnswersNo());
    QPointer<QWidget> asked(dialog);
    clickCentre(dialog->noButton());
    ASSERT_TRUE(waitUntilClosed(asked));
    flushEvents();
    EXPECT_EQ(academicRows(), before);
    EXPECT_FALSE(screen->snackBar()->isShowing());

    dialog = ask();
    ASSERT_NE(dialog, nullptr);
    asked = dialog;
    clickCentre(dialog->yesButton());
    ASSERT_TRUE(waitUntilClosed(asked));
    flushEvents();
    EXPECT_EQ(screen->snackBar()->message(), QStringLiteral("课次已删除。"));
    // One of 8 is gone from the list. The rule and the other 7 stay.
    EXPECT_EQ(screen->shownSessionIds().size(), 7);
    EXPECT_FALSE(screen->shownSessionIds().contains(first));
    EXPECT_EQ(textOf("sessions-cancelled"), QStringLiteral("已取消 7 次（不计入上课数量，可单独删除）。"));
    EXPECT_EQ(count("SELECT count(*) FROM course_sessions WHERE deleted_at IS NOT NULL"), 1);
    EXPECT_TRUE(find(QStringLiteral("rule-") + ruleId) != nullptr);
}

// The course itself is archived here while its semester is not. The rule is put as a row, as the
// page offers no way to add one to such a course.
TEST_F(CourseScheduleTest, AnArchivedCourseIsReadOnly)
{
    seedTerm();
    put(course("c1", "MATH101", "高等数学", "sem-1", 1, kNow - 1000));
    put(rule("r1", "c1", 1, weeks(1, 4)));
    CourseScheduleScreen* screen = page();
    for (const char* name : {"add-rule", "add-single-session", "check-sessions", "edit-rule-r1", "delete-rule-r1",
                             "regenerate-rule-r1"})
        EXPECT_FALSE(find(name)->isEnabled()) << name;
    auto* card = find<Card>("rule-r1");
    // The card is a way in besides its buttons, so a click on it must not open an editor either.
    clickCentre(card);
    flushEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(screen->snackBar()->isShowing());
}

// Enters through the courses screen in place of page(), so the timetable page is the one the card
// creates and not one set up by the test.
TEST_F(CourseScheduleTest, ACourseCardOpensTheCoursesTimetable)
{
    seedMath();
    // Called directly, because page() isn't used here and the courses screen needs the running
    // services.
    startAll();
    auto* courses = new CoursesScreen(*controller, *tasks, *personal);
    courses->setPlanConfirmer(plans.confirmer());
    courses->setTimerSource(timers);
    inStack(courses);
    clickCentre(find("course-card-c1"));
    flushEvents();
    // The cast gives null when the card opened some other page or none, which the next check
    // catches.
    auto* screen = qobject_cast<CourseScheduleScreen*>(stack->top());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->title(), QStringLiteral("高等数学 · 排课与课次"));
    // The page hands on the courses screen's confirmation.
    addOddWeeksRule();
    EXPECT_EQ(plans.shown.size(), 1);
}

// Prepares a varied page: a lecture in all 16 weeks and a disabled tutorial in odd weeks. The
// rules go through the controller, without previews to answer, before the page is built.
TEST_F(CourseScheduleTest, Screenshots)
{
    seedMath();
    put(course("c2", "PHY101", "大学物理"));
    startAll();
    const std::optional<SchedulePlan> first = controller->prepareRule(
        {.courseId = "c1", .end = 2, .location = "教学楼 A101", .start = 1, .weekday = 1, .weeks = weeks(1, 16)});
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(run(controller->applySchedule(*first)));
    // Prepared after the first plan has been applied. Prepared earlier it would be out of date by
    // then, since a plan goes stale when the schedule changes.
    const std::optional<SchedulePlan> second = controller->prepareRule(
        {.courseId = "c1", .enabled = false, .end = 4, .start = 3, .type = SessionType::tutorial, .weekday = 3,
         .weeks = {1, 3, 5, 7, 9, 11, 13, 15}});
    ASSERT_TRUE(second.has_value());
    ASSERT_TRUE(run(controller->applySchedule(*second)));
    page();
    EXPECT_EQ(saveScreenshots(*stack, QStringLiteral("academic"), QStringLiteral("course-schedule")).size(), 2);

    RuleEditor* editor = openEditor(QStringLiteral("edit-rule-") + liveRule()->id());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(saveDialogScreenshots(*stack, *editor, QStringLiteral("academic"), QStringLiteral("rule-editor")).size(),
              2);
    // Closes the editor without submitting, so no dialog is left open when the fixture is taken
    // down.
    editor->reject();
    ASSERT_TRUE(waitUntilClosed(editor_));
}

// Puts a bare term in place of seedTerm(), so there are no periods to choose from.
TEST_F(CourseScheduleTest, ANewRuleInATermWithoutPeriodsShowsTheNoticeAndIsRefused)
{
    put(term());
    put(course("c1", "MATH101", "高等数学"));
    page();
    RuleEditor* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(textIn(editor, "rule-no-periods"), QStringLiteral("请先在“学期与节次设置”中添加上课节次。"));
    // An index of -1 means that nothing is selected. The editor can still be submitted, and the
    // refusal then comes with the same sentence as for an end period before the start.
    EXPECT_EQ(findByName<QComboBox>(editor, "rule-start")->currentIndex(), -1);
    submit(editor);
    EXPECT_EQ(errorOf(editor), QStringLiteral("高等数学的排课引用了未设置的节次，请先补齐学期节次或调整排课。"));
}

} // namespace
