/*
 * Builds the form for one weekly rule, turns its texts into a candidate rule and hands that
 * candidate to the preview page. The constructor creates and fills the fields; afterwards
 * validate() reads them and stores candidate_, and submit() passes a copy of it to runPreview().
 * Without a successful validate(), submit() yields false. The controllers and the context page are
 * held through QPointer, because the editor waits in coroutines during which they may be
 * destroyed. Saving happens in the preview, whose result decides whether the editor reports
 * success or reappears.
 */
#include "ui/personal/personal_rule_editor.h"

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "platform/civil_date.h"
#include "platform/clock.h"
#include "ui/personal/editor_parts.h"
#include "ui/personal/personal_rule_preview.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/open_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace velorin {

namespace {

constexpr int kTitleLimit = 120;
constexpr int kNotesLimit = 2000;
constexpr int kWidth = 520;

// Used when the controller refuses a rule without giving a message, so a refusal still shows some
// text.
const QString kPreviewFallback = QStringLiteral("暂时无法预览，请重新读取后重试。");

} // namespace

// With a rule the form edits it, with nullopt it starts a new one in timeZone. The base class is
// initialized before the members, so the title is chosen while rule still has its value; only then
// is it moved into rule_. A null context gives a dialog without a parent window, and runPreview()
// then returns false for lack of a page stack.
PersonalRuleEditor::PersonalRuleEditor(PersonalScheduleController& personal, AcademicController& academic,
                                       TaskController& tasks, std::optional<PersonalScheduleRule> rule,
                                       const QString& timeZone, QWidget* context, PersonalEnvironment environment)
    : EditorDialog(rule ? QStringLiteral("编辑周期规则") : QStringLiteral("新增周期规则"),
                   context ? context->window() : nullptr),
      personal_(&personal), academic_(&academic), tasks_(&tasks), rule_(std::move(rule)), context_(context),
      environment_(environment)
{
    setObjectName(QStringLiteral("personal-rule-editor"));
    setBodyWidth(kWidth);
    setSubmitTexts(QStringLiteral("生成预览"), QStringLiteral("生成预览"));
    setFallbackMessage(kPreviewFallback);
    buildFields(timeZone);
}

// The position on screen follows the addWidget() calls, not the order of creation. The four
// pickers are created together, but the time pair joins the column after the zone field because
// the times are read in that zone. Filling comes last, as it needs all fields to exist.
void PersonalRuleEditor::buildFields(const QString& timeZone)
{
    QVBoxLayout* column = body();
    QWidget* host = bodyWidget();
    column->addWidget(personal::textLabel(
        QStringLiteral("一条规则安排每周的同一天。每周多天活动可分别建立规则；规则不随学校停课或调休移动。"), host,
        theme::TextRole::Hint));

    title_ = new QLineEdit(host);
    title_->setObjectName(QStringLiteral("personal-rule-title"));
    auto* titleField = new FormField(QStringLiteral("安排名称"), title_, host);
    titleField->setLimit(kTitleLimit);
    column->addWidget(titleField);

    weekday_ = new QComboBox(host);
    weekday_->setObjectName(QStringLiteral("personal-rule-weekday"));
    // Each item carries its day number as data, which validate() reads back. The index is one
    // lower: day 3 sits at index 2.
    for (int day = 1; day <= 7; ++day)
        weekday_->addItem(personal::weekdayName(day), day);
    column->addWidget(new FormField(QStringLiteral("每周星期"), weekday_, host));

    // Today in the zone the field starts with.
    const QString initialZone = rule_ ? rule_->timezone() : timeZone;
    const QDate today = personal::today(environment_.clockOrSystem().now(), initialZone);
    // The date is captured by value, so the pickers keep this day even if the zone text is edited
    // later.
    const auto todayFunction = [today] { return today; };
    using Kind = PersonalPickerField::Kind;
    from_ = new PersonalPickerField(Kind::Date, QStringLiteral("有效开始日期"), QStringLiteral("personal-rule-from"),
                                    todayFunction, host);
    until_ = new PersonalPickerField(Kind::Date, QStringLiteral("有效结束日期"), QStringLiteral("personal-rule-until"),
                                     todayFunction, host);
    start_ = new PersonalPickerField(Kind::Time, QStringLiteral("开始时间"), QStringLiteral("personal-rule-start"),
                                     todayFunction, host);
    end_ = new PersonalPickerField(Kind::Time, QStringLiteral("结束时间"), QStringLiteral("personal-rule-end"),
                                   todayFunction, host);
    auto* dates = new FieldPairs(host);
    dates->addField(new FormField(from_->labelWithFormat(), from_, host));
    dates->addField(new FormField(until_->labelWithFormat(), until_, host));
    column->addWidget(dates);
    column->addWidget(personal::textLabel(
        QStringLiteral("日期范围包含首尾两天，按每次安排的开始日期计算。范围最多 10 年，每条规则最多生成 1,000 次安排。"),
        host, theme::TextRole::Hint));

    zone_ = new QLineEdit(host);
    zone_->setObjectName(QStringLiteral("personal-rule-timezone"));
    zone_->setPlaceholderText(QStringLiteral("Asia/Shanghai"));
    column->addWidget(new FormField(QStringLiteral("规则时区"), zone_, host));
    column->addWidget(personal::textLabel(
        QStringLiteral("以下时间按此时区解释。遇到夏令时不存在或有歧义的时刻，预览会提示具体日期，需要修改规则后再生成。"),
        host, theme::TextRole::Hint));

    auto* times = new FieldPairs(host);
    times->addField(new FormField(start_->labelWithFormat(), start_, host));
    times->addField(new FormField(end_->labelWithFormat(), end_, host));
    column->addWidget(times);

    nextDay_ = new QCheckBox(QStringLiteral("次日结束"), host);
    nextDay_->setObjectName(QStringLiteral("personal-rule-next-day"));
    column->addWidget(nextDay_);
    QLabel* subtitle = personal::textLabel(QStringLiteral("例如 23:00 至次日 07:00"), host, theme::TextRole::Hint);
    subtitle->setContentsMargins(26, 0, 0, 0);
    column->addWidget(subtitle);

    notes_ = personal::addNotesField(column, QStringLiteral("personal-rule-notes"), kNotesLimit, host);

    if (rule_ && !rule_->enabled()) {
        column->addWidget(personal::textLabel(QStringLiteral("这条规则目前已停用，保存修改不会自动启用。"), host,
                                              theme::TextRole::Hint, QStringLiteral("personal-rule-disabled-note")));
    }

    if (rule_) {
        title_->setText(rule_->title());
        notes_->setPlainText(rule_->notes());
        zone_->setText(rule_->timezone());
        from_->setText(rule_->validFrom());
        until_->setText(rule_->validUntil());
        // Clamped before the cast, so a stored weekday outside 1 to 7 still gives an index from 0
        // to 6: 0 selects index 0 and 9 selects index 6.
        weekday_->setCurrentIndex(int(std::clamp<qint64>(rule_->weekday(), 1, 7) - 1));
        start_->setText(rule_->startTime());
        end_->setText(rule_->endTime());
        nextDay_->setChecked(rule_->endDayOffset() == 1);
    } else {
        // Today's weekday over four weeks, both ends counted.
        const QDate last = today.addDays(27);
        zone_->setText(timeZone);
        from_->setText(dateText(today.year(), today.month(), today.day()));
        until_->setText(dateText(last.year(), last.month(), last.day()));
        weekday_->setCurrentIndex(today.dayOfWeek() - 1);
        start_->setText(QStringLiteral("09:00"));
        end_->setText(QStringLiteral("10:00"));
    }
}

bool PersonalRuleEditor::validate()
{
    // Dropped first, so a failed check cannot leave an earlier candidate behind for submit().
    candidate_.reset();
    if (!personal_)
        return false;
    // The checkbox becomes an end day offset: 23:00 to 07:00 with the box ticked is sent with
    // offset 1. An existing rule passes on its enabled flag, a new one starts enabled.
    const std::optional<PersonalScheduleRule> candidate = personal_->prepareRule(
        rule_, title_->text(), notes_->toPlainText(), weekday_->currentData().toLongLong(), from_->text(),
        until_->text(), start_->text(), end_->text(), nextDay_->isChecked() ? 1 : 0, zone_->text(),
        rule_ ? rule_->enabled() : true);
    if (!candidate) {
        const std::optional<QString> message = personal_->message();
        setError(message && !message->isEmpty() ? *message : kPreviewFallback);
        return false;
    }
    candidate_ = candidate;
    return true;
}

QCoro::Task<bool> PersonalRuleEditor::submit()
{
    // This function is not a coroutine itself, so a small coroutine lambda supplies the finished
    // false result.
    if (!candidate_)
        return []() -> QCoro::Task<bool> { co_return false; }();
    return runPreview(QPointer<PersonalRuleEditor>(this), *candidate_);
}

// Static, so that no raw this is kept across the wait: the coroutine owns a guarded pointer and
// its own copy of the rule.
QCoro::Task<bool> PersonalRuleEditor::runPreview(QPointer<PersonalRuleEditor> self, PersonalScheduleRule candidate)
{
    if (!self || !self->personal_ || !self->academic_ || !self->tasks_)
        co_return false;
    PageStack* stack = self->context_ ? PageStack::of(self->context_) : nullptr;
    if (!stack)
        co_return false;
    auto* page = new PersonalRulePreview(*self->personal_, *self->academic_, *self->tasks_, candidate,
                                         self->environment_);
    // The preview is a full page under this window-modal dialog: the dialog steps aside while it
    // is shown and comes back with its texts when it closes without a commit.
    self->hide();
    auto showing = stack->pushForResult(page);
    // Holds the value the preview popped from the stack, true after a save; an empty variant
    // converts to false.
    const QVariant result = co_await showing;
    // The editor may have been destroyed while the page was shown, so it is checked before any
    // member is used again.
    if (!self)
        co_return false;
    if (result.toBool())
        co_return true;
    self->show();
    self->markDeclined();
    co_return false;
}

QCoro::Task<bool> PersonalRuleEditor::edit(QWidget* context, PersonalScheduleController& personal,
                                           AcademicController& academic, TaskController& tasks,
                                           std::optional<PersonalScheduleRule> rule, QString timeZone,
                                           PersonalEnvironment environment)
{
    // The controller references are used only here, before the first wait; from then on the
    // editor's guarded pointers stand in for them.
    auto* editor = new PersonalRuleEditor(personal, academic, tasks, std::move(rule), timeZone, context, environment);
    auto opening = openDialog(editor);
    const int result = co_await opening;
    co_return result == QDialog::Accepted;
}

} // namespace velorin
