/*
 * Edits one personal schedule in a dialog and saves it only after a second dialog has shown the
 * result with its overlaps. validate() turns the field texts into candidate_, submit() hands that
 * to confirmAndSave(), and this asks confirmPersonalSchedule() before it calls the controller's
 * save(). resetOverrides() joins the same path with a candidate prepared by the controller,
 * bypassing the fields. Because the dialog or a controller can disappear while the confirmation is
 * open, they are held by QPointer and checked again after the wait.
 */
#include "ui/personal/personal_schedule_editor.h"

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "domain/academic/school_time.h"
#include "domain/agenda/schedule_query.h"
#include "platform/civil_date.h"
#include "platform/clock.h"
#include "ui/personal/editor_parts.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/open_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace velorin {

namespace {

constexpr int kTitleLimit = 120;
constexpr int kNotesLimit = 2000;
constexpr int kWidth = 520;

const QString kNotLoadedOnSave = QStringLiteral("日程数据尚未读取完成，无法核对时间安排。请返回刷新后重试。");
const QString kNotLoadedOnReset = QStringLiteral("日程尚未读取完成，请返回刷新后重试。");
// The two fallbacks for a refused preparation appear only when the controller gives no message of
// its own.
const QString kPrepareFallback = QStringLiteral("暂时无法保存，请稍后重试。");
const QString kResetFallback = QStringLiteral("暂时无法恢复，请重新打开。");
// These two go to setFallbackMessage(), one for saving and one for resetting, so each path has to
// set its own before it runs.
const QString kSaveFailed = QStringLiteral("保存失败，输入已保留，请重试。");
const QString kResetFailed = QStringLiteral("保存失败，请重试。");

// Folds a destroyed controller, a missing message and an empty one into nullopt, so callers can
// add their fallback with value_or().
std::optional<QString> messageOf(const QPointer<PersonalScheduleController>& personal)
{
    if (!personal || !personal->message() || personal->message()->isEmpty())
        return std::nullopt;
    return personal->message();
}

// Takes plain pointers so that a QPointer whose controller was destroyed arrives as null and
// simply reads as not loaded.
bool allLoaded(const PersonalScheduleController* personal, const AcademicController* academic,
               const TaskController* tasks)
{
    return personal && academic && tasks && personal->loaded() && academic->loaded() && tasks->loaded();
}

// "YYYY-MM-DD" and "HH:mm" of an instant as wall time in the zone (UTC for an unknown zone).
std::pair<QString, QString> wallTexts(qint64 instant, const QString& zone)
{
    ZonedReading reading;
    if (const std::optional<ZonedReading> local = SchoolTime::tryLocal(instant, zone)) {
        reading = *local;
    } else {
        // Rounding down keeps instants before 1970 on the right day: for -60000 ms the day is -1
        // and the remainder 86340000 ms, or 1439 minutes, which gives 23:59 on 1969-12-31. Plain
        // division would give day 0 and a negative time.
        const CivilDate date = civilFromDays(floorDays(instant));
        const qint64 minutes = (instant - floorDays(instant) * kMsPerDay) / 60'000;
        reading.year = int(date.year);
        reading.month = date.month;
        reading.day = date.day;
        reading.hour = int(minutes / 60);
        reading.minute = int(minutes % 60);
    }
    // Hour and minute are padded to two digits, so 9 and 5 become "09:05". Seconds are dropped.
    return {dateText(reading.year, reading.month, reading.day),
            QStringLiteral("%1:%2").arg(reading.hour, 2, 10, QLatin1Char('0')).arg(reading.minute, 2, 10, QLatin1Char('0'))};
}

// The confirmation: an editor whose only operation is the user's yes.
class PersonalScheduleConfirmation : public EditorDialog {
public:
    // Reads the controllers only while it builds the body and keeps no reference to them, so the
    // open dialog does not follow later changes. For the title, resetting takes precedence over
    // restoring; the button texts depend on restoring alone.
    PersonalScheduleConfirmation(const AcademicController& academic, const PersonalScheduleController& personal,
                                 const TaskController& tasks, const PersonalSchedule& candidate, bool resetting,
                                 bool restoring, QWidget* parent)
        : EditorDialog(resetting    ? QStringLiteral("确认恢复跟随规则")
                       : restoring ? QStringLiteral("确认恢复安排")
                                   : QStringLiteral("确认个人安排"),
                       parent)
    {
        setObjectName(QStringLiteral("personal-confirmation"));
        setBodyWidth(kWidth);
        cancelButton()->setText(restoring ? QStringLiteral("暂不恢复") : QStringLiteral("返回修改"));
        const QString yes = restoring ? QStringLiteral("确认恢复") : QStringLiteral("确认保存");
        // submit() completes at once, so the idle and the waiting text can be the same.
        setSubmitTexts(yes, yes);
        submitButton()->setObjectName(QStringLiteral("confirm-personal-schedule"));

        // A restore is checked for overlaps whatever status the candidate carries. In the other
        // cases a cancelled candidate gets a short note instead.
        const bool countsActive = restoring || candidate.active();
        QVBoxLayout* column = body();
        QWidget* host = bodyWidget();
        column->addWidget(personal::textLabel(candidate.title(), host, theme::TextRole::Subtitle,
                                              QStringLiteral("personal-confirmation-title")));
        if (resetting) {
            column->addWidget(personal::textLabel(
                QStringLiteral("将清除这次安排的所有单次设置，名称、备注、时间、时区及状态改回这次安排保存的生成基准。"
                               "已发生记录保留历史基准，请核对下方结果。"),
                host));
        }
        column->addSpacing(4);
        // The candidate's own zone is used for its span and for the overlaps below, so the times
        // can be compared directly.
        const QString zone = candidate.timezone();
        column->addWidget(personal::textLabel(personal::formatInstant(candidate.start(), zone) + QStringLiteral(" → ")
                                                  + personal::formatInstant(candidate.end(), zone),
                                              host, theme::TextRole::Body, QStringLiteral("personal-confirmation-time")));
        column->addWidget(personal::textLabel(QStringLiteral("时区：") + zone, host));
        if (!candidate.notes().isEmpty())
            column->addWidget(personal::textLabel(candidate.notes(), host));
        column->addWidget(theme::divider(host));

        // A cancelled schedule does not appear in the normal day and week views, so the body ends
        // with this note and no overlaps are computed.
        if (!countsActive) {
            column->addWidget(personal::textLabel(
                resetting ? QStringLiteral("恢复后此安排为已取消，不会显示在正常日/周视图。")
                          : QStringLiteral("此安排仍为已取消，保存修改不会恢复到日/周视图。"),
                host, theme::TextRole::Body, QStringLiteral("personal-confirmation-inactive")));
            return;
        }
        // Computed once: the dialog shows what the agenda held when it opened.
        const QList<ScheduleEntry> overlaps = ScheduleQuery::personalConflicts(
            academic.snapshot(), tasks.tasks(), candidate, personal.schedules());
        personal::addOverlaps(column, overlaps, zone, QStringLiteral("personal-confirmation-overlaps"),
                              QStringLiteral("personal-overlap-"), host);
        column->addSpacing(4);
        column->addWidget(personal::textLabel(
            QStringLiteral("按上述时区显示重叠时间，核对所有有效学期的课次、考试、有完整时段的待办/进行中任务及个人安排。"
                           "仅有截止时间或开始时刻的任务不计入重叠。"),
            host, theme::TextRole::Hint));
    }

protected:
    // Succeeds immediately, so pressing the button accepts the dialog. Saving is left to the code
    // that awaits the answer.
    QCoro::Task<bool> submit() override { co_return true; }
};

} // namespace

// Gives true only when the dialog was accepted; cancelling or closing it gives false. The
// controllers are read before the wait, while the dialog is built, and are not used after it.
QCoro::Task<bool> confirmPersonalSchedule(QWidget* context, AcademicController& academic,
                                          PersonalScheduleController& personal, TaskController& tasks,
                                          PersonalSchedule schedule, bool resetting, bool restoring)
{
    auto* dialog = new PersonalScheduleConfirmation(academic, personal, tasks, schedule, resetting, restoring,
                                                    personal::confirmationOwner(context));
    auto opening = openDialog(dialog, context);
    const int result = co_await opening;
    co_return result == QDialog::Accepted;
}

// An empty schedule means a new one. The title can still test the parameter because the base class
// is initialised before the move into schedule_; from then on only the member holds the value.
PersonalScheduleEditor::PersonalScheduleEditor(PersonalScheduleController& personal, AcademicController& academic,
                                               TaskController& tasks, std::optional<PersonalSchedule> schedule,
                                               const QString& timeZone, PersonalEnvironment environment,
                                               QWidget* parent)
    : EditorDialog(schedule ? QStringLiteral("编辑安排") : QStringLiteral("新增安排"), parent), personal_(&personal),
      academic_(&academic), tasks_(&tasks), schedule_(std::move(schedule)), environment_(environment)
{
    setObjectName(QStringLiteral("personal-schedule-editor"));
    setBodyWidth(kWidth);
    setSubmitTexts(QStringLiteral("保存安排"), QStringLiteral("等待确认…"));
    // Captures a QPointer rather than the editor or a raw pointer, so asking for the message after
    // the controller is gone yields nothing.
    setMessageSource([guard = personal_] { return messageOf(guard); });
    setFallbackMessage(kSaveFailed);
    buildFields(timeZone);
}

// Creates all fields first and fills them at the end, from the schedule or from defaults. timeZone
// is the starting zone of a new schedule and the pickers' fallback when the zone field is empty.
void PersonalScheduleEditor::buildFields(const QString& timeZone)
{
    QVBoxLayout* column = body();
    QWidget* host = bodyWidget();
    column->addWidget(personal::textLabel(
        QStringLiteral("记录占用时间的个人安排，例如运动、出行或聚会。安排独立于学期。"), host, theme::TextRole::Hint));

    if (schedule_ && schedule_->isOccurrence()) {
        column->addWidget(personal::textLabel(QStringLiteral("周期安排 · 来源日期 ") + schedule_->originDate().value_or(QString())
                                                  + QStringLiteral("。这里只修改这一次，其他日期仍跟随规则。"),
                                              host, theme::TextRole::Body, QStringLiteral("personal-occurrence")));
        column->addWidget(personal::textLabel(QStringLiteral("单次修改时间时，起止和时区作为一组保留。"), host,
                                              theme::TextRole::Hint));
        // The button appears only for an occurrence that has single changes, since without them
        // there is nothing to reset.
        if (!schedule_->overridePatch().isEmpty()) {
            reset_ = new QPushButton(QStringLiteral("恢复跟随规则"), host);
            reset_->setObjectName(QStringLiteral("reset-personal-overrides"));
            // Push buttons in a QDialog are auto-default unless told otherwise, so Enter in a text
            // field could trigger the reset.
            reset_->setAutoDefault(false);
            theme::setButtonKind(reset_, theme::ButtonKind::Text);
            connect(reset_, &QPushButton::clicked, this, &PersonalScheduleEditor::resetOverrides);
            column->addWidget(reset_, 0, Qt::AlignLeft);
        }
    }

    title_ = new QLineEdit(host);
    title_->setObjectName(QStringLiteral("personal-title"));
    title_->setPlaceholderText(QStringLiteral("例如：游泳"));
    auto* titleField = new FormField(QStringLiteral("安排名称"), title_, host);
    titleField->setLimit(kTitleLimit);
    column->addWidget(titleField);

    zone_ = new QLineEdit(host);
    zone_->setObjectName(QStringLiteral("personal-timezone"));
    zone_->setPlaceholderText(QStringLiteral("例如：Asia/Shanghai"));
    column->addWidget(new FormField(QStringLiteral("安排时区"), zone_, host));
    column->addWidget(personal::textLabel(
        QStringLiteral("下方日期与时间按此时区解释；修改时区会改变实际发生时刻，请在保存前核对。"), host,
        theme::TextRole::Caption));

    // Today for the date pickers: the zone typed, else the default one.
    const auto today = [this, timeZone] {
        // The zone is read at each call, so the pickers follow what is typed: at 23:30 UTC on 1
        // May, "Asia/Tokyo" gives 2 May. timeZone is captured as a copy because the lambda
        // outlives this function's reference parameter.
        const QString typed = zone_ ? zone_->text().trimmed() : QString();
        return personal::today(environment_.clockOrSystem().now(), typed.isEmpty() ? timeZone : typed);
    };
    const personal::SpanFields span = personal::addSpanFields(column, QStringLiteral("personal"), today, host);
    startDate_ = span.startDate;
    startTime_ = span.startTime;
    endDate_ = span.endDate;
    endTime_ = span.endTime;
    column->addWidget(personal::textLabel(QStringLiteral("跨日安排请同时修改结束日期；结束时间必须晚于开始时间。"), host,
                                          theme::TextRole::Caption));

    notes_ = personal::addNotesField(column, QStringLiteral("personal-notes"), kNotesLimit, host);

    if (schedule_ && schedule_->status() == QLatin1String("cancelled")) {
        column->addWidget(personal::textLabel(
            QStringLiteral("此安排已取消；保存修改后仍保持取消状态。可回到列表使用“恢复安排”。"), host,
            theme::TextRole::Hint, QStringLiteral("personal-cancelled-note")));
    }

    if (schedule_) {
        const QString zone = schedule_->timezone();
        // Start and end are converted separately in the schedule's own zone, not in timeZone. A
        // span from 23:00 to 01:00 therefore fills two different dates.
        const auto [startDate, startTime] = wallTexts(schedule_->start(), zone);
        const auto [endDate, endTime] = wallTexts(schedule_->end(), zone);
        title_->setText(schedule_->title());
        notes_->setPlainText(schedule_->notes());
        zone_->setText(zone);
        startDate_->setText(startDate);
        startTime_->setText(startTime);
        endDate_->setText(endDate);
        endTime_->setText(endTime);
    } else {
        // A new schedule starts on today's date in the default zone, with the same day for both
        // ends, so 09:00 to 10:00 is already a valid span.
        const QDate day = personal::today(environment_.clockOrSystem().now(), timeZone);
        const QString date = dateText(day.year(), day.month(), day.day());
        zone_->setText(timeZone);
        startDate_->setText(date);
        endDate_->setText(date);
        startTime_->setText(QStringLiteral("09:00"));
        endTime_->setText(QStringLiteral("10:00"));
    }
}

// Checks the input without saving. On success candidate_ holds the schedule for submit(); on
// failure it is empty and an error is set.
bool PersonalScheduleEditor::validate()
{
    // Set again on each attempt, because an earlier resetOverrides() may have left the reset text
    // in place.
    setFallbackMessage(kSaveFailed);
    // Cleared before the checks, so a failed attempt cannot leave an older candidate for submit()
    // to pick up.
    candidate_.reset();
    // The confirmation compares against the data of all three controllers; with one still
    // unloaded, overlaps could be missed without any sign of it.
    if (!allLoaded(personal_, academic_, tasks_)) {
        setError(kNotLoadedOnSave);
        return false;
    }
    // The editor never changes whether a schedule is cancelled.
    const QString status = schedule_ ? schedule_->status() : QStringLiteral("active");
    // The raw field texts go to the controller, which decides whether they form a schedule. An
    // empty result means refusal, with the reason taken from its message.
    const std::optional<PersonalSchedule> candidate =
        personal_->prepare(schedule_, title_->text(), notes_->toPlainText(), startDate_->text(), startTime_->text(),
                           endDate_->text(), endTime_->text(), zone_->text(), status);
    if (!candidate) {
        setError(messageOf(personal_).value_or(kPrepareFallback));
        return false;
    }
    candidate_ = candidate;
    return true;
}

// Not a coroutine itself: it returns the task of confirmAndSave(), which gets a guarded pointer
// and its own copy of the candidate. Without a candidate the task yields false; that lambda
// captures nothing, so its coroutine has no closure to outlive.
QCoro::Task<bool> PersonalScheduleEditor::submit()
{
    if (!candidate_)
        return []() -> QCoro::Task<bool> { co_return false; }();
    return confirmAndSave(QPointer<PersonalScheduleEditor>(this), *candidate_, false);
}

void PersonalScheduleEditor::resetOverrides()
{
    // Does nothing while another operation is running, so a reset and a save cannot overlap, and
    // nothing for a new schedule, which has no overrides.
    if (isWorking() || !schedule_)
        return;
    clearError();
    if (!allLoaded(personal_, academic_, tasks_)) {
        setError(kNotLoadedOnReset);
        return;
    }
    // The field texts are ignored: the reset returns to the rule's values.
    const std::optional<PersonalSchedule> candidate = personal_->prepareResetOverrides(*schedule_);
    if (!candidate) {
        setError(messageOf(personal_).value_or(kResetFallback));
        return;
    }
    // Replaces the save text for this operation only; the next validate() puts that back.
    setFallbackMessage(kResetFailed);
    const PersonalSchedule chosen = *candidate;
    // Skips validate() and submit(), so candidate_ plays no part. The lambda owns a copy of the
    // schedule and a guarded pointer, as the work goes on after this function has returned.
    perform([self = QPointer<PersonalScheduleEditor>(this), chosen] { return confirmAndSave(self, chosen, true); });
}

// The last stretch shared by save and reset: ask, then store. Static with values as parameters, so
// its frame stays valid even if the editor is destroyed during the wait.
QCoro::Task<bool> PersonalScheduleEditor::confirmAndSave(QPointer<PersonalScheduleEditor> self,
                                                         PersonalSchedule candidate, bool resetting)
{
    if (!self || !self->personal_ || !self->academic_ || !self->tasks_)
        co_return false;
    auto confirming = confirmPersonalSchedule(self, *self->academic_, *self->personal_, *self->tasks_, candidate, resetting);
    const bool confirmed = co_await confirming;
    // The editor may have been closed or destroyed while the question was open. A yes that arrives
    // then is not saved.
    if (!self || !self->isVisible())
        co_return false;
    // A refusal and a failed save both return false; markDeclined() is what tells them apart.
    if (!confirmed) {
        self->markDeclined();
        co_return false;
    }
    // Only this controller is needed from here on, and it can disappear independently of the
    // editor, so it gets its own check.
    if (!self->personal_)
        co_return false;
    // Stores the very candidate that was confirmed. The fields are not read again, so the saved
    // values are those the user saw.
    co_return self->personal_->save(candidate);
}

// Opens the editor and waits for it to close. The result is true only if the dialog was accepted;
// a null context leaves the editor without a parent.
QCoro::Task<bool> PersonalScheduleEditor::edit(QWidget* context, PersonalScheduleController& personal,
                                               AcademicController& academic, TaskController& tasks,
                                               std::optional<PersonalSchedule> schedule, QString timeZone,
                                               PersonalEnvironment environment)
{
    auto* editor = new PersonalScheduleEditor(personal, academic, tasks, std::move(schedule), timeZone, environment,
                                              context ? context->window() : nullptr);
    auto opening = openDialog(editor, context);
    const int result = co_await opening;
    co_return result == QDialog::Accepted;
}

QCoro::Task<bool> editPersonalSchedule(QWidget* context, PersonalScheduleController& personal,
                                       AcademicController& academic, TaskController& tasks, QString scheduleId,
                                       PersonalEnvironment environment)
{
    // Looked up when the call is made, so an id that is no longer known returns false without
    // opening a dialog.
    const std::optional<PersonalSchedule> schedule = personal.schedule(scheduleId);
    if (!schedule)
        co_return false;
    // A stored schedule always carries its own zone; the default is never read.
    auto editing = PersonalScheduleEditor::edit(context, personal, academic, tasks, schedule,
                                                schedule->timezone(), environment);
    co_return co_await editing;
}

} // namespace velorin
