// Every page and dialog of the personal schedules, rendered with fixed data at both widths so a
// person can look at them.

#include "personal_fixture.h"

#include "domain/personal/personal_schedule_engine.h"
#include "support/screenshot.h"

#include <QCheckBox>
#include <QFileInfo>

namespace velorin::test {
namespace {

// Seeds one schedule of each kind the pages draw differently, plus an active and a disabled rule.
// The one-offs are written as rows before the controllers load; the rules go through the
// controller, so their occurrences are generated the way the application does it.
class PersonalScreenshotsTest : public PersonalScreensTest {
protected:
    void SetUp() override
    {
        PersonalScreensTest::SetUp();
        // Semester sem-1 with 高等数学 on Mondays 08:00 in weeks 1-4.
        scheduleMath();
        // Drops the controller used for seeding the course; startSpace calls start() again, so the
        // new one reads the finished data.
        controller.reset();
        putSchedule(oneOff("p-swim", wall("2026-09-03", "18:00"), wall("2026-09-03", "19:30"), QStringLiteral("游泳"),
                           QStringLiteral("active"), kShanghai, QStringLiteral("带泳镜和泳帽；游完去食堂吃晚饭。")));
        // Runs from 07:30 to 08:30 around the clock's 08:00, so it is in progress.
        putSchedule(oneOff("p-now", kNow - 1'800'000, kNow + 1'800'000, QStringLiteral("晨读英语")));
        putSchedule(oneOff("p-film", wall("2026-09-05", "19:00"), wall("2026-09-05", "21:30"), QStringLiteral("看电影"),
                           QStringLiteral("cancelled")));
        // New York is twelve hours behind Shanghai in September: the flight lasts from 10:00 to
        // 18:30 on 13 September Shanghai time, though its own zone shows two dates.
        putSchedule(oneOff("p-flight", wall("2026-09-12", "22:00", kNewYork), wall("2026-09-13", "06:30", kNewYork),
                           QStringLiteral("返程航班（纽约 → 上海，记得提前两小时到机场）"), QStringLiteral("active"), kNewYork));
        // Ended four days before the clock's date, so it is history.
        putSchedule(oneOff("p-past", wall("2026-08-28", "10:00"), wall("2026-08-28", "11:00"), QStringLiteral("体检")));
        // Has to follow the rows above, which the controllers read only while loading.
        startSpace();
        // Weekly rule every Thursday 19:00-21:00 in September; the second one renamed once.
        const std::optional<PersonalScheduleRule> made = personal->prepareRule(
            std::nullopt, QStringLiteral("社团例会"), QStringLiteral("学生活动中心 302"), 4, QStringLiteral("2026-09-01"),
            QStringLiteral("2026-09-30"), QStringLiteral("19:00"), QStringLiteral("21:00"), 0, kShanghai, true);
        // Previewing only computes a plan; applyRulePlan stores the rule and its occurrences
        // together.
        const std::optional<PersonalSchedulePlan> plan = personal->previewRule(*made);
        ASSERT_TRUE(plan && personal->applyRulePlan(*plan));
        // Read back after the commit, so later edits start from the stored rule and not from the
        // prepared draft.
        club = personal->rule(made->id());
        // The Thursdays are 3, 10, 17 and 24 September, so at(1) is the 10th, the date used below.
        const PersonalSchedule second = occurrencesOf(club->id()).at(1);
        const std::optional<PersonalSchedule> renamed = personal->prepare(
            second, QStringLiteral("社团例会（招新）"), QStringLiteral("学生活动中心 302"), QStringLiteral("2026-09-10"),
            QStringLiteral("19:00"), QStringLiteral("2026-09-10"), QStringLiteral("21:30"), kShanghai,
            QStringLiteral("active"));
        ASSERT_TRUE(renamed && personal->save(*renamed));
        // Saturdays from 5 September to 31 October give nine nights. The 1 puts the end on the
        // following day; 07:00 would otherwise lie before 23:00.
        const std::optional<PersonalScheduleRule> night = personal->prepareRule(
            std::nullopt, QStringLiteral("便利店夜班"), QString(), 6, QStringLiteral("2026-09-05"),
            QStringLiteral("2026-10-31"), QStringLiteral("23:00"), QStringLiteral("07:00"), 1, kShanghai, true);
        const std::optional<PersonalSchedulePlan> nightPlan = personal->previewRule(*night);
        ASSERT_TRUE(nightPlan && personal->applyRulePlan(*nightPlan));
        const PersonalScheduleRule nightRule = *personal->rule(night->id());
        // Switching the rule off leaves its coming occurrences as pending removals, and each of
        // them needs a choice before the plan can be applied.
        const std::optional<PersonalScheduleRule> off = personal->prepareRuleState(nightRule, false, false);
        const std::optional<PersonalSchedulePlan> offPlan = personal->previewRule(*off);
        PersonalRemovalChoices choices;
        for (const PersonalSchedule& pending : offPlan->pendingRemovals())
            choices.insert(pending.id(), PersonalRemovalChoice::cancel);
        // previewRule takes no choices, so the plan is built again by an engine with the same
        // clock, ids and user. It starts from the snapshot of the first plan, which keeps the
        // choices matched to the occurrences they were made for.
        const PersonalScheduleEngine engine([this] { return clock.now(); }, [this] { return ids.newId(); }, kUser);
        ASSERT_TRUE(personal->applyRulePlan(engine.prepare(offPlan->snapshot(), *off, choices)));
    }

    // Expects one non-empty image per width. The count is checked as well, since an empty list
    // would pass the loop.
    static bool written(const QStringList& paths)
    {
        for (const QString& path : paths) {
            if (!QFileInfo(path).exists() || QFileInfo(path).size() == 0)
                return false;
        }
        return paths.size() == 2;
    }

    // Filled by SetUp, and only after the rule has been committed.
    std::optional<PersonalScheduleRule> club;
};

TEST_F(PersonalScreenshotsTest, SchedulesPage)
{
    PersonalSchedulesScreen* page = openSchedules();
    // Brings the cancelled film into the picture too.
    findByName<QCheckBox>(page, QStringLiteral("personal-show-cancelled"))->setChecked(true);
    EXPECT_TRUE(written(saveScreenshots(*stack, QStringLiteral("personal"), QStringLiteral("personal-schedules"),
                                        ScreenshotHeight::Content)));
}

TEST_F(PersonalScreenshotsTest, ScheduleEditorForANewSchedule)
{
    openSchedules();
    PersonalScheduleEditor* editor = openEditor(std::nullopt);
    editor->titleField()->setText(QStringLiteral("游泳"));
    EXPECT_TRUE(written(saveDialogScreenshots(*stack, *editor, QStringLiteral("personal"),
                                              QStringLiteral("personal-schedule-editor-new"))));
}

TEST_F(PersonalScreenshotsTest, ScheduleEditorForAnEditedOccurrence)
{
    openSchedules();
    // The occurrence renamed in SetUp, so the editor shows a single edit of a rule's date.
    PersonalScheduleEditor* editor = openEditor(occurrencesOf(club->id()).at(1));
    // No such hour exists, so the submit is refused and the editor stays open to be rendered with
    // its error.
    editor->startTimeField()->setText(QStringLiteral("25:00"));
    ASSERT_TRUE(clickByName(editor, QStringLiteral("editor-submit")));
    flushEvents();
    EXPECT_TRUE(written(saveDialogScreenshots(*stack, *editor, QStringLiteral("personal"),
                                              QStringLiteral("personal-schedule-editor-occurrence"))));
}

TEST_F(PersonalScreenshotsTest, ConfirmationWithOverlaps)
{
    openSchedules();
    PersonalScheduleEditor* editor = openEditor(std::nullopt);
    // 14 September is a Monday, and 08:00 is the hour of the seeded course.
    fill(editor, QStringLiteral("图书馆自习"), QStringLiteral("2026-09-14"), QStringLiteral("08:00"),
         QStringLiteral("2026-09-14"), QStringLiteral("10:00"), kShanghai, QStringLiteral("复习第一章"));
    // Added behind the open editor and inside its 08:00-10:00 span. Without the reload on the next
    // line the controller would not know this row and could not report the overlap.
    putSchedule(oneOff("p-meet", wall("2026-09-14", "09:00"), wall("2026-09-14", "09:30"), QStringLiteral("小组讨论")));
    personal->load();
    ASSERT_TRUE(clickByName(editor, QStringLiteral("editor-submit")));
    EditorDialog* confirm = confirmation();
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(written(saveDialogScreenshots(*stack, *confirm, QStringLiteral("personal"),
                                              QStringLiteral("personal-confirmation"))));
}

TEST_F(PersonalScreenshotsTest, RulesPage)
{
    PersonalRulesScreen* page = openRules();
    // The disabled night shift is listed beside the active rule.
    EXPECT_EQ(page->listedIds().size(), 2);
    EXPECT_TRUE(written(saveScreenshots(*stack, QStringLiteral("personal"), QStringLiteral("personal-rules"))));
}

TEST_F(PersonalScreenshotsTest, RuleEditor)
{
    PersonalRulesScreen* page = openRules();
    ASSERT_TRUE(clickByName(page, QStringLiteral("personal-rule-new")));
    auto* editor = waitForNamed<PersonalRuleEditor>(QStringLiteral("personal-rule-editor"));
    ASSERT_NE(editor, nullptr);
    // Only the title is typed; the other fields show the editor's defaults.
    editor->titleField()->setText(QStringLiteral("羽毛球"));
    EXPECT_TRUE(written(saveDialogScreenshots(*stack, *editor, QStringLiteral("personal"),
                                              QStringLiteral("personal-rule-editor"))));
}

TEST_F(PersonalScreenshotsTest, RulePreviewWithRemovalsAndChanges)
{
    openRules();
    // Ending on the 17th leaves out just the 24th, hence one pending removal. The later end time,
    // 21:30 instead of 21:00, makes the preview list changes for dates that remain.
    const std::optional<PersonalScheduleRule> shorter = personal->prepareRule(
        club, club->title(), club->notes(), 4, club->validFrom(), QStringLiteral("2026-09-17"), QStringLiteral("19:00"),
        QStringLiteral("21:30"), 0, kShanghai, true);
    ASSERT_TRUE(shorter.has_value());
    // Pushed directly, without going through the rule editor.
    auto* preview = new PersonalRulePreview(*personal, *controller, *tasks, *shorter, environment());
    stack->push(preview);
    flushEvents();
    ASSERT_EQ(preview->plan()->pendingRemovals().size(), 1);
    EXPECT_TRUE(written(saveScreenshots(*stack, QStringLiteral("personal"), QStringLiteral("personal-rule-preview"))));
}

} // namespace
} // namespace velorin::test
