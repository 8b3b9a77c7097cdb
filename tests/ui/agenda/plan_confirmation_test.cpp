// The timetable plan preview: its four variants, what each answers, and the body it shows.

#include "agenda_fixture.h"

#include "support/screenshot.h"
#include "support/window_width.h"
#include "ui/academic/schedule_plan_confirmation.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace velorin;
using namespace velorin::test;

namespace {

// Drives the dialog that previews a timetable plan, from the plans it is given to the answer it
// returns. The fixture helpers get plans of different kinds from the controller, starting from one
// stored weekly rule; they prepare without applying, except that the record deletion helper first
// stores the calendar record it is to delete. Some tests build the dialog and read its texts,
// others open it to measure or capture it, and answer() goes through confirmSchedulePlan() to
// check the result. The plans under test are not applied, so one test can prepare several in a
// row.
enum class Answer { Confirm, Back, Close };

class PlanConfirmationTest : public AgendaTest {
protected:
    void SetUp() override
    {
        AgendaTest::SetUp();
        // Stores the rule the helpers start from: course c1 on Mondays, periods 1–2, room A101,
        // four sessions from 2026-09-14. It needs the base fixture to be set up first.
        scheduleMath();
    }

public:

    // The plan helpers are public because the case tables take their addresses. A TEST_F body is a
    // derived class, and C++ does not let it form a pointer to a protected member through the base
    // class name.
    SchedulePlan savePlan()
    {
        const std::optional<SchedulePlan> plan = controller->prepareRule(
            {.courseId = "c1", .end = 4, .location = "B201", .start = 3, .weekday = 3, .weeks = weeks(1, 2)});
        // EXPECT and not ASSERT, here and in the other helpers: a fatal assertion returns without
        // a value, which a function with a result cannot do.
        EXPECT_TRUE(plan.has_value());
        return *plan;
    }

    SchedulePlan ruleDeletionPlan()
    {
        // The first rule is the one from SetUp(), since savePlan() only prepares its rule and
        // leaves the stored list alone.
        const std::optional<SchedulePlan> plan = controller->prepareDeleteRule(controller->rules().first());
        EXPECT_TRUE(plan.has_value());
        return *plan;
    }

    SchedulePlan recordDeletionPlan()
    {
        // A record must be stored before its deletion can be planned, so this plan is applied
        // first. That changes the data for the rest of the test: plans prepared later see Monday
        // 2026-09-21 without class.
        const std::optional<SchedulePlan> saved = controller->prepareCalendar(
            {.date = "2026-09-21", .effect = CalendarEffect::noClass, .label = "运动会", .semesterId = "sem-1"});
        EXPECT_TRUE(saved.has_value());
        EXPECT_TRUE(run(controller->applySchedule(*saved)));
        const std::optional<SchedulePlan> plan = controller->prepareDeleteCalendar(controller->calendarExceptions().first());
        EXPECT_TRUE(plan.has_value());
        return *plan;
    }

    SchedulePlan checkPlan()
    {
        // The stored sessions already match the rules and the calendar, so this gives a plan
        // without changes, not an empty optional.
        const std::optional<SchedulePlan> plan = controller->regenerate(QStringLiteral("sem-1"));
        EXPECT_TRUE(plan.has_value());
        return *plan;
    }

    // A notice on a Saturday: no class moves.
    SchedulePlan calendarRecordPlan()
    {
        const std::optional<SchedulePlan> plan = controller->prepareCalendar(
            {.date = "2026-09-19", .effect = CalendarEffect::notice, .label = "校运会报名", .semesterId = "sem-1"});
        EXPECT_TRUE(plan.has_value());
        return *plan;
    }

    // The term renamed: the plan its save asks to confirm, which moves no class.
    SchedulePlan semesterSavePlan()
    {
        const Semester semester = *controller->semester("sem-1");
        QList<PeriodInput> periods;
        // The periods are copied into inputs and the other fields are handed back as they are,
        // leaving the name as the only difference.
        for (const SemesterPeriod& p : controller->periods("sem-1"))
            periods.append({p.number(), p.startTime(), p.endTime()});
        // The callback holds this pointer by value and writes the plan through it, so the plan can
        // still be read here once the save has finished.
        auto asked = std::make_shared<std::optional<SchedulePlan>>();
        EXPECT_FALSE(run(controller->saveSemester(
            [asked](const SchedulePlan& plan) -> QCoro::Task<bool> {
                *asked = plan;
                // Answering no refuses the save, which is why the run above is expected to give
                // false.
                co_return false;
            },
            {.existing = semester,
             .name = QStringLiteral("2026 秋季"),
             .startDate = semester.startDate(),
             .endDate = semester.endDate(),
             .week1Monday = semester.week1Monday(),
             .weekCount = semester.weekCount(),
             .timezone = semester.timezone(),
             .periods = periods})));
        EXPECT_TRUE(asked->has_value());
        return **asked;
    }

    SchedulePlan singleSessionPlan()
    {
        // A Thursday, away from the Monday rule, at the same hours that savePlan() gets from
        // periods 3 and 4.
        const std::optional<SchedulePlan> plan = controller->prepareSingleSession(
            {.courseId = "c1", .date = "2026-09-17", .end = "11:40", .location = "B201", .start = "10:00"});
        EXPECT_TRUE(plan.has_value()) << controller->message().value_or("").toStdString();
        return *plan;
    }

    // Sixteen weeks of a new rule: a card per session, far more than the box holds.
    SchedulePlan longPlan()
    {
        const std::optional<SchedulePlan> plan = controller->prepareRule(
            {.courseId = "c1", .end = 4, .location = "B201", .start = 3, .weekday = 3, .weeks = weeks(1, 16)});
        EXPECT_TRUE(plan.has_value());
        return *plan;
    }

protected:
    // Shows the plan, answers as told and gives the result.
    bool answer(SchedulePlan plan, Answer how, QStringList* texts = nullptr)
    {
        // A QCoro task starts at once and runs to its first suspension, so the question is already
        // being asked while this function looks for the dialog. The result is awaited only after
        // the answer has been given.
        QCoro::Task<bool> asking = confirmSchedulePlan(window.get(), std::move(plan));
        auto* dialog = waitForDialog<SchedulePreviewDialog>();
        EXPECT_NE(dialog, nullptr);
        // The expectation above records the failure but does not leave the function, so the null
        // case must return before the dialog is used.
        if (!dialog)
            return false;
        if (texts)
            *texts = dialog->bodyTexts();
        // A click beside the dialog never answers.
        clickOutside(dialog);
        flushEvents();
        EXPECT_TRUE(dialog->isVisible());
        switch (how) {
        case Answer::Confirm:
            EXPECT_TRUE(clickByName(dialog, QStringLiteral("confirm-schedule")));
            break;
        case Answer::Back:
            EXPECT_TRUE(clickByName(dialog, QStringLiteral("schedule-preview-back")));
            break;
        case Answer::Close:
            // Closing the window without using either button must count as a refusal, like going
            // back.
            dialog->close();
            break;
        }
        return await(std::move(asking));
    }
};

TEST_F(PlanConfirmationTest, EachVariantHasItsTitleAndButtons)
{
    const struct {
        const char* name;
        // Holds a helper instead of a finished plan, so each plan is prepared in the loop from the
        // data stored at that moment.
        std::function<SchedulePlan(PlanConfirmationTest&)> plan;
        QString title;
        QString back;
        QString confirm;
        bool danger;
    } cases[] = {
        {"save", &PlanConfirmationTest::savePlan, "确认课表变化", "返回修改", "确认并保存", false},
        {"rule deletion", &PlanConfirmationTest::ruleDeletionPlan, "确认删除排课规则", "返回修改", "确认删除规则", false},
        {"record deletion", &PlanConfirmationTest::recordDeletionPlan, "确认删除校历记录", "取消", "确认删除校历记录", true},
        {"nothing to save", &PlanConfirmationTest::checkPlan, "课次核对完成", "知道了", QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog is never opened here; its labels and buttons exist once it is constructed.
        SchedulePreviewDialog dialog(c.plan(*this), window.get());
        EXPECT_EQ(dialog.findChild<QLabel*>("schedule-preview-title")->text(), c.title);
        EXPECT_EQ(dialog.backButton()->text(), c.back);
        // An empty confirm text marks the variant with nothing to save. Both the accessor and the
        // search by name must then find no button.
        if (c.confirm.isEmpty()) {
            EXPECT_EQ(dialog.confirmButton(), nullptr);
            EXPECT_EQ(dialog.findChild<QPushButton*>("confirm-schedule"), nullptr);
        } else {
            ASSERT_NE(dialog.confirmButton(), nullptr);
            EXPECT_EQ(dialog.confirmButton()->text(), c.confirm);
            EXPECT_EQ(dialog.confirmButton()->objectName(), "confirm-schedule");
            // Compares two truth values, so the cases marked false also fail if their button turns
            // out to be a danger button.
            EXPECT_EQ(dialog.confirmButton()->property("kind").toString() == "danger", c.danger)
                << dialog.confirmButton()->property("kind").toString().toStdString();
        }
    }
}

TEST_F(PlanConfirmationTest, OnlyTheConfirmButtonAnswersTrue)
{
    EXPECT_TRUE(answer(savePlan(), Answer::Confirm));
    EXPECT_FALSE(answer(savePlan(), Answer::Back));
    EXPECT_FALSE(answer(savePlan(), Answer::Close));
    EXPECT_TRUE(answer(ruleDeletionPlan(), Answer::Confirm));
    EXPECT_FALSE(answer(ruleDeletionPlan(), Answer::Close));
    EXPECT_TRUE(answer(recordDeletionPlan(), Answer::Confirm));
    EXPECT_FALSE(answer(checkPlan(), Answer::Back));
    EXPECT_FALSE(answer(checkPlan(), Answer::Close));
    // The dialog writes nothing: the rule added above is still only a plan.
    EXPECT_EQ(controller->rules().size(), 1);
}

TEST_F(PlanConfirmationTest, ASavePlanListsCountersTotalsAndOneCardPerChange)
{
    const SchedulePlan plan = savePlan();
    SchedulePreviewDialog dialog(plan, window.get());
    // Weeks 1 and 2 with one Wednesday each give the two added sessions.
    EXPECT_EQ(dialog.findChild<QLabel*>("schedule-preview-counters")->text(), "新增 2 次 · 更新 0 次 · 恢复 0 次 · 基准取消 0 次");
    EXPECT_EQ(dialog.findChild<QLabel*>("schedule-preview-scope")->text(), "核对范围：2026 秋。时间按 Asia/Shanghai 显示。");
    // The totals describe the term after saving: the stored rule plus the new one, and 4 Monday
    // sessions plus 2 Wednesday sessions make 6.
    EXPECT_EQ(dialog.findChild<QLabel*>("schedule-preview-totals")->text(), "生成后本学期合计：启用规则 2 条 · 上课 6 次 · 取消 0 次");
    const QStringList texts = dialog.bodyTexts();
    EXPECT_TRUE(texts.contains("确认后统一保存；返回修改不会写入。"));
    const auto* card = dialog.findChild<QWidget*>("schedule-preview-change-0");
    ASSERT_NE(card, nullptr);
    QStringList lines;
    for (const QLabel* label : card->findChildren<QLabel*>())
        lines.append(label->text());
    // The whole list is compared, so an extra label fails too. A new session has no earlier state
    // and therefore no "原来" line.
    EXPECT_EQ(lines, (QStringList{"高等数学 · MATH101 · W1L2", "来源教学日：2026-09-16",
                                  "现在：2026-09-16 10:00–11:40 · B201 · 上课"}));
    // Cards are numbered from 0, so two changes end at 1 and a card 2 must not exist.
    EXPECT_EQ(dialog.findChild<QWidget*>("schedule-preview-change-2"), nullptr);
}

TEST_F(PlanConfirmationTest, ARuleDeletionNamesTheRuleAndShowsTheOldSessions)
{
    SchedulePreviewDialog dialog(ruleDeletionPlan(), window.get());
    const QStringList texts = dialog.bodyTexts();
    EXPECT_TRUE(texts.contains("将删除每周一第 1–2 节的规则。删除后规则从列表移除，已有课次取消并保留编号、记录和单次修改；"
                               "明确设为“保留这次课”的课次仍会上课。如只是暂时不用，返回编辑并停用规则即可。"));
    // Time and room are the same before and after; only the state goes from held to cancelled,
    // because deleting a rule keeps its sessions.
    EXPECT_TRUE(texts.contains("原来：2026-09-14 08:00–09:40 · A101 · 上课"));
    EXPECT_TRUE(texts.contains("现在：2026-09-14 08:00–09:40 · A101 · 取消"));
    // The rule's four sessions move from the held count to the cancelled count instead of
    // vanishing from the totals.
    EXPECT_EQ(dialog.findChild<QLabel*>("schedule-preview-totals")->text(), "生成后本学期合计：启用规则 0 条 · 上课 0 次 · 取消 4 次");
}

TEST_F(PlanConfirmationTest, ARecordDeletionStartsWithTheRecordBlock)
{
    SchedulePreviewDialog dialog(recordDeletionPlan(), window.get());
    const QStringList texts = dialog.bodyTexts();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.first(), "2026-09-21 · 停课 · 运动会");
    EXPECT_TRUE(texts.contains("删除后记录从列表移除，课次按剩余校历和排课规则重新计算。请核对下面的变化，再确认删除。"));
    // This variant's back button reads "取消", so its hint speaks of cancelling and not of returning
    // to edit.
    EXPECT_TRUE(texts.contains("确认后统一保存；取消不会删除记录或改变课次。"));
    // The cancelled Monday comes back.
    EXPECT_TRUE(texts.contains("原来：2026-09-21 08:00–09:40 · A101 · 取消"));
}

TEST_F(PlanConfirmationTest, ACheckWithoutChangesOnlyInforms)
{
    SchedulePreviewDialog dialog(checkPlan(), window.get());
    const QStringList texts = dialog.bodyTexts();
    EXPECT_TRUE(texts.contains("课次已与当前规则一致，无需保存。"));
    EXPECT_TRUE(texts.contains("修改规则或校历并保存时，课次已自动更新。核对课次不会重复添加，也不会清除单次修改。"));
    // With nothing to write, the hint about saving must be absent.
    EXPECT_FALSE(texts.contains("确认后统一保存；返回修改不会写入。"));
}

TEST_F(PlanConfirmationTest, ASessionChangeNamesTheKeptOverrideKeys)
{
    // Move the first Monday's class and its room, then change the rule's room: the card keeps both.
    const CourseSession first = liveSession(QStringLiteral("2026-09-14"));
    // Shifts 08:00–09:40 to 09:00–10:40 and sets another room, giving this one session three
    // overridden fields.
    JsonObject patch{{"location", "C303"}, {"start_at", first.start() + kHourMs}, {"end_at", first.end() + kHourMs}};
    ASSERT_TRUE(run(controller->saveSessionPatch(first, patch)));
    // Passing the existing rule makes this an edit. Weekday, periods and weeks stay as stored, so
    // only the room changes, from A101 to D404, and it meets the session's own C303.
    const std::optional<SchedulePlan> plan = controller->prepareRule(
        {.courseId = "c1", .end = 2, .existing = controller->rules().first(), .location = "D404", .start = 1,
         .weekday = 1, .weeks = weeks(1, 4)});
    ASSERT_TRUE(plan.has_value());
    SchedulePreviewDialog dialog(*plan, window.get());
    EXPECT_TRUE(dialog.bodyTexts().contains("保留单次修改：地点、开始时间、结束时间"));
}

// The body's last widget as it stands in the box's viewport.
QRect lastLineInBox(const SchedulePreviewDialog& dialog)
{
    const QScrollArea* box = dialog.bodyBox();
    QWidget* last = nullptr;
    // The children also include the layout, which is no widget, hence the cast. Qt lists children
    // in the order they were added, so the last one not hidden is taken as the end of the body.
    for (QObject* child : box->widget()->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isHidden())
            last = widget;
    }
    if (!last)
        return {};
    // Mapping to the viewport takes in the scroll position: content scrolled above the box gets a
    // negative top.
    return QRect(last->mapTo(box->viewport(), QPoint(0, 0)), last->size());
}

TEST_F(PlanConfirmationTest, TheBoxHoldsAShortPlanWholeAndALongOneIn680By500)
{
    const struct {
        const char* name;
        std::function<SchedulePlan(PlanConfirmationTest&)> plan;
        QString lastLine; // the last text of the body, or empty for a change card
        bool fits;
    } cases[] = {
        {"calendar record", &PlanConfirmationTest::calendarRecordPlan, "课次没有变化，确认后保存本次设置。", true},
        {"semester save", &PlanConfirmationTest::semesterSavePlan, "课次没有变化，确认后保存本次设置。", true},
        {"rule", &PlanConfirmationTest::savePlan, QString(), true},
        {"single session", &PlanConfirmationTest::singleSessionPlan, QString(), true},
        {"long plan", &PlanConfirmationTest::longPlan, QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* dialog = new SchedulePreviewDialog(c.plan(*this), window.get());
        // open() shows the dialog without blocking, so the test can go on to measure it.
        dialog->open();
        flushEvents();
        flushEvents();
        QScrollArea* box = dialog->bodyBox();
        QScrollBar* bar = box->verticalScrollBar();
        if (!c.lastLine.isEmpty()) {
            EXPECT_EQ(dialog->bodyTexts().last(), c.lastLine);
        }
        // The width is the same for short and long plans; only the height follows the content.
        EXPECT_EQ(box->width(), 680);
        if (c.fits) {
            // No scroll bar means the whole body is in view, within the height limit of 500.
            EXPECT_FALSE(bar->isVisible());
            EXPECT_LE(box->height(), 500);
        } else {
            // Sixteen cards push the box to its full size. It is then scrolled to the end, as the
            // last card would otherwise lie below the viewport.
            EXPECT_EQ(box->size(), QSize(680, 500));
            EXPECT_TRUE(bar->isVisible());
            bar->setValue(bar->maximum());
            flushEvents();
        }
        const QRect last = lastLineInBox(*dialog);
        EXPECT_GE(last.top(), 0);
        // QRect::bottom() is top + height - 1, so a line that ends exactly at the edge of a
        // viewport 500 high has bottom 499.
        EXPECT_LE(last.bottom(), box->viewport()->height() - 1)
            << "box " << box->height() << ", last line " << last.top() << "–" << last.bottom();
        dialog->close();
        // The window is the dialog's parent and would keep it until its own end, so each dialog is
        // deleted before the next is built.
        delete dialog;
    }
}

TEST_F(PlanConfirmationTest, Screenshots)
{
    const struct {
        const char* screen;
        std::function<SchedulePlan(PlanConfirmationTest&)> plan;
    } cases[] = {
        {"plan-save", &PlanConfirmationTest::savePlan},
        {"plan-rule-deletion", &PlanConfirmationTest::ruleDeletionPlan},
        {"plan-record-deletion", &PlanConfirmationTest::recordDeletionPlan},
        {"plan-nothing-to-save", &PlanConfirmationTest::checkPlan},
        {"plan-calendar-record", &PlanConfirmationTest::calendarRecordPlan},
        {"plan-semester-save", &PlanConfirmationTest::semesterSavePlan},
        {"plan-single-session", &PlanConfirmationTest::singleSessionPlan},
        {"plan-long", &PlanConfirmationTest::longPlan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        auto* dialog = new SchedulePreviewDialog(c.plan(*this), window.get());
        dialog->open();
        flushEvents();
        // Two images are expected for each dialog, one for the wide window and one for the narrow.
        EXPECT_EQ(saveDialogScreenshots(*window, *dialog, QStringLiteral("agenda"), QString::fromLatin1(c.screen)).size(), 2);
        dialog->close();
        delete dialog;
    }
}

// A course name of 120 characters wraps inside the change cards, wide and narrow.
TEST_F(PlanConfirmationTest, ALongCourseNameStaysInsideTheBox)
{
    const Course math = *controller->course("c1");
    // The new name is saved before the plans below are prepared, so their cards show it; the other
    // fields are passed back unchanged.
    ASSERT_TRUE(run(controller->saveCourse({.existing = math,
                                            .semesterId = math.semesterId(),
                                            .code = math.code(),
                                            .name = longChineseTitle(),
                                            .teacher = math.teacher(),
                                            .color = math.color()})))
        << controller->message().value_or("").toStdString();
    // Both plans are prepared before the first pass, and neither is applied, so the rule plan does
    // not contain the single session.
    for (const auto& [screen, plan] :
         {std::pair{"plan-long-title-session", singleSessionPlan()}, std::pair{"plan-long-title-rule", savePlan()}}) {
        SCOPED_TRACE(screen);
        auto* dialog = new SchedulePreviewDialog(plan, window.get());
        dialog->open();
        flushEvents();
        EXPECT_EQ(saveDialogScreenshots(*window, *dialog, QStringLiteral("agenda"), QString::fromLatin1(screen)).size(),
                  2);
        // As the screenshots left it: in the narrow window.
        EXPECT_EQ(widgetsPastWindowEdge(*dialog).join(u'\n').toStdString(), "");
        // A visible horizontal bar would mean that the name widened the body instead of wrapping.
        EXPECT_FALSE(dialog->bodyBox()->horizontalScrollBar()->isVisible());
        dialog->close();
        delete dialog;
    }
}

} // namespace
