/*
 * Shows what an assignment template would do to a course's tasks and writes that plan once the
 * user confirms it. Each decision, be it a deadline typed for one week or the fate of tasks that
 * left the template, is kept in a member and followed by prepare(), which has the engine plan
 * again from the same snapshot and then lets rebuild() replace the whole body. submit() applies
 * the plan last shown, so what is written is what was read. The deadline dialog at the end stores
 * nothing itself: it turns a typed date and time into an instant, which specify() picks up when
 * the dialog is accepted.
 */
#include "ui/academic/assignment_preview.h"

#include "application/tasks/assignment_store.h"
#include "domain/academic/school_time.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "ui/academic/page_parts.h"
#include "ui/widgets/card.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/popup_placement.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QTimeZone>
#include <QLoggingCategory>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velorin {

namespace parts = pageparts;

namespace {

Q_LOGGING_CATEGORY(lcPreview, "velorin.academic")

const QString kSaveFailed = QStringLiteral("保存失败，没有提交部分数据。请重试。");

// Returns the label so that a caller can still adjust it, as the indented note under a removal
// choice does.
QLabel* line(QWidget* parent, QVBoxLayout* layout, const QString& text, const QString& key,
             theme::TextRole role = theme::TextRole::Body)
{
    QLabel* label = parts::label(text, role, parent, key);
    layout->addWidget(label);
    return label;
}

} // namespace

// The parameters are moved from, so zone_ and plan_ read the members snapshot_ and template_
// instead. That relies on the class declaring those two first, since members are initialised in
// declaration order. The plan made here is only an empty start; prepare() replaces it before the
// constructor ends.
AssignmentPreview::AssignmentPreview(AssignmentSnapshot snapshot, AssignmentTemplate assignmentTemplate,
                                     std::shared_ptr<AssignmentStore> repository, const Clock& clock,
                                     IdSource& ids, QWidget* parent)
    : EditorDialog(QStringLiteral("作业生成预览"), parent), snapshot_(std::move(snapshot)),
      template_(std::move(assignmentTemplate)), repository_(std::move(repository)), engine_(clock, ids),
      zone_(snapshot_.semester().timezone()),
      plan_(AssignmentPlan{.courseId = snapshot_.courseId(), .assignmentTemplate = template_})
{
    setBodyWidth(660);
    setSubmitTexts(QStringLiteral("确认保存"));
    submitButton()->setObjectName(QStringLiteral("confirm-assignments"));
    // A function rather than a fixed text, so that the base class gets whatever submit() last left
    // in failure_. The optional always holds a value, an empty string when nothing has failed.
    setMessageSource([this]() -> std::optional<QString> { return failure_; });
    prepare();
}

AssignmentPreview::~AssignmentPreview() = default;

// After the wait only the result code is read, not the dialog, which may be gone by then. Any code
// other than Accepted gives false.
QCoro::Task<bool> AssignmentPreview::preview(QWidget* parent, AssignmentSnapshot snapshot,
                                             AssignmentTemplate assignmentTemplate,
                                             std::shared_ptr<AssignmentStore> repository,
                                             const Clock& clock, IdSource& ids)
{
    auto* dialog = new AssignmentPreview(std::move(snapshot), std::move(assignmentTemplate), std::move(repository),
                                         clock, ids, parent);
    auto opened = openDialog(dialog);
    const int code = co_await opened;
    co_return code == QDialog::Accepted;
}

void AssignmentPreview::setExplicitDeadline(qint64 week, qint64 instant)
{
    // Given week 5, then 3, then 5 again, the list holds 5 with its new instant followed by 3, and
    // rebuild() lists the buttons in that order.
    const auto found = std::find_if(explicitDeadlines_.begin(), explicitDeadlines_.end(),
                                    [week](const QPair<qint64, qint64>& entry) { return entry.first == week; });
    if (found != explicitDeadlines_.end())
        found->second = instant;
    else
        explicitDeadlines_.append({week, instant});
    clearError();
    prepare();
}

void AssignmentPreview::chooseRemoval(RemovedAssignments choice)
{
    // The radio buttons call this through the event queue, so work may have started since the
    // click. plan_ must not be replaced while it is being applied.
    if (isWorking())
        return;
    removal_ = choice;
    prepare();
}

void AssignmentPreview::prepare()
{
    // The list keeps the display order; the engine takes a map by week. No entry overwrites
    // another, since setExplicitDeadline() keeps one entry for each week.
    QMap<qint64, qint64> deadlines;
    for (const auto& [week, instant] : explicitDeadlines_)
        deadlines.insert(week, instant);
    try {
        plan_ = engine_.prepare(snapshot_, template_, deadlines, removal_);
    } catch (const std::exception& e) {
        // A snapshot that lacks its course or semester: nothing can be applied.
        qCWarning(lcPreview, "Assignment preview failed (%s).", errorTypeName(e));
        // An empty plan with one error takes the place of the previous plan, so that its changes
        // are neither shown any longer nor left for submit() to apply.
        plan_ = AssignmentPlan{.courseId = snapshot_.courseId(), .assignmentTemplate = template_};
        plan_.errors.append(kSaveFailed);
    }
    rebuild();
}

// Writes an instant as the school zone's clock shows it. The wall-clock fields go into a QDateTime
// marked UTC merely as a carrier: UTC skips no hours, so each reading is a valid time there. With
// Asia/Shanghai, 15:59 UTC is read as 23:59 and is passed on as 23:59.
QString AssignmentPreview::shown(const std::optional<qint64>& instant) const
{
    if (!instant)
        return QStringLiteral("无截止时间");
    if (const std::optional<ZonedReading> reading = SchoolTime::tryLocal(*instant, zone_)) {
        return formatDate(QDateTime(QDate(reading->year, reading->month, reading->day),
                                    QTime(reading->hour, reading->minute), QTimeZone::utc()));
    }
    // A zone this machine does not know: the value without conversion.
    return formatDate(QDateTime::fromMSecsSinceEpoch(*instant, QTimeZone::utc()));
}

void AssignmentPreview::rebuild()
{
    // deleteLater() keeps the old content alive until the event loop runs again, so it is taken
    // out of the layout and hidden at once; otherwise it could still be seen next to its
    // replacement. On the first call there is nothing to remove.
    if (content_) {
        body()->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(bodyWidget());
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    line(content_, layout, QStringLiteral("时间显示：") + zone_ + QStringLiteral("。确认前不会保存。"),
         QStringLiteral("preview-zone"), theme::TextRole::Hint);
    line(content_, layout,
         QString::number(plan_.changes.size()) + QStringLiteral(" 份作业将变更；保留 ")
             + QString::number(plan_.completedCount) + QStringLiteral(" 份已完成历史、")
             + QString::number(plan_.deletedCount) + QStringLiteral(" 份删除记录。"),
         QStringLiteral("preview-counts"));
    // An empty change list alone does not mean that the tasks match: the fallback plan in
    // prepare() has no changes either, hence the check of valid().
    if (!plan_.templateChanged && plan_.changes.isEmpty() && plan_.valid())
        line(content_, layout, QStringLiteral("作业已与模板一致，无需更新。"), QStringLiteral("preview-consistent"));
    if (plan_.templateChanged) {
        line(content_, layout,
             template_.meta().deletedAt() ? QStringLiteral("模板将删除，历史作业保留。") : QStringLiteral("将保存模板设置。"),
             QStringLiteral("preview-template"));
    }

    if (plan_.openRemovedCount > 0) {
        layout->addWidget(theme::divider(content_));
        line(content_, layout,
             QString::number(plan_.openRemovedCount)
                 + QStringLiteral(" 份未完成作业不再属于启用的模板范围，请选择处理方式："),
             QStringLiteral("preview-removed"));
        auto* group = new QButtonGroup(content_);
        for (RemovedAssignments choice : {RemovedAssignments::keepSingle, RemovedAssignments::cancel}) {
            auto* radio = new QRadioButton(label(choice), content_);
            radio->setObjectName(choice == RemovedAssignments::keepSingle ? QStringLiteral("removal-keepSingle")
                                                                          : QStringLiteral("removal-cancel"));
            // An empty removal_ equals neither choice, so both buttons start unchecked and nothing
            // is decided for the user. The state is restored before toggled is connected; the
            // other way round, each rebuild would queue chooseRemoval() and so cause the next
            // rebuild.
            radio->setChecked(removal_ == choice);
            group->addButton(radio);
            layout->addWidget(radio);
            if (!subtitle(choice).isEmpty()) {
                QLabel* note = line(content_, layout, subtitle(choice), radio->objectName() + QStringLiteral("-note"),
                                    theme::TextRole::Hint);
                note->setContentsMargins(28, 0, 0, 0);
            }
            // Checked by a click, the arrow keys or a screen reader's Toggle alike.
            connect(radio, &QRadioButton::toggled, this, [this, choice](bool checked) {
                // A switch from one button to the other emits toggled for both; only the one that
                // gains the check counts.
                if (!checked)
                    return;
                // A rebuild replaces the buttons; let the check finish first.
                QMetaObject::invokeMethod(this, [this, choice] { chooseRemoval(choice); }, Qt::QueuedConnection);
            });
        }
    }

    for (auto it = plan_.missingDeadlines.cbegin(); it != plan_.missingDeadlines.cend(); ++it) {
        // Copied, because the click comes long after the loop and its iterator are gone, and
        // perhaps after plan_ was replaced.
        const qint64 week = it.key();
        auto* card = new Card(content_);
        card->setObjectName(QStringLiteral("missing-deadline-") + QString::number(week));
        card->contentLayout()->addWidget(parts::label(QStringLiteral("第 ") + QString::number(week)
                                                          + QStringLiteral(" 周：") + it.value(),
                                                      theme::TextRole::Body, card, QStringLiteral("missing-deadline-text")));
        QPushButton* specifyButton = parts::button(QStringLiteral("指定本次截止日期"),
                                                   QStringLiteral("specify-deadline-") + QString::number(week),
                                                   theme::ButtonKind::Text, card, QStringLiteral("event"));
        card->contentLayout()->addWidget(specifyButton, 0, Qt::AlignLeft);
        const QPointer<AssignmentPreview> self(this);
        connect(specifyButton, &QPushButton::clicked, this,
                [self, week] { startDetached(specify(self, week), "Explicit assignment deadline"); });
        layout->addWidget(card);
    }

    // Deadlines already given stay on show as buttons, so that a week can be asked for again and
    // its instant replaced.
    for (const auto& [week, instant] : explicitDeadlines_) {
        QPushButton* again = parts::button(QStringLiteral("第 ") + QString::number(week) + QStringLiteral(" 周单次截止：")
                                               + shown(instant),
                                           QStringLiteral("explicit-deadline-") + QString::number(week),
                                           theme::ButtonKind::Text, content_, QStringLiteral("event"));
        const QPointer<AssignmentPreview> self(this);
        // A plain copy for the lambda: week is a structured binding that names part of the list's
        // entry.
        const qint64 chosenWeek = week;
        connect(again, &QPushButton::clicked, this,
                [self, chosenWeek] { startDetached(specify(self, chosenWeek), "Explicit assignment deadline"); });
        layout->addWidget(again, 0, Qt::AlignLeft);
    }

    for (const QString& error : plan_.errors)
        line(content_, layout, error, QStringLiteral("preview-error"), theme::TextRole::Error);

    for (qsizetype i = 0; i < plan_.changes.size(); ++i) {
        const AssignmentChange& change = plan_.changes[i];
        layout->addWidget(theme::divider(content_));
        auto* item = new QWidget(content_);
        item->setObjectName(QStringLiteral("change-") + QString::number(i));
        auto* lines = new QVBoxLayout(item);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        // The section-heading role is the theme's semi-bold text.
        line(item, lines, change.message, QStringLiteral("change-message"), theme::TextRole::Subtitle);
        line(item, lines, change.newTask.title(), QStringLiteral("change-title"));
        // oldTask is empty for a task that is yet to be created; the old title appears only where
        // it differs.
        if (change.oldTask && change.oldTask->title() != change.newTask.title())
            line(item, lines, QStringLiteral("原标题：") + change.oldTask->title(), QStringLiteral("change-old-title"),
                 theme::TextRole::Hint);
        // An existing task shows its old deadline, an arrow and the new one, even when both are
        // equal; a new task shows the new one alone.
        line(item, lines,
             QStringLiteral("截止：") + (change.oldTask ? shown(change.oldTask->dueAt()) + QStringLiteral(" → ") : QString())
                 + shown(change.newTask.dueAt()),
             QStringLiteral("change-due"), theme::TextRole::Hint);
        line(item, lines, QStringLiteral("状态：") + label(change.newTask.status()), QStringLiteral("change-status"),
             theme::TextRole::Hint);
        // Notes appear for a new task or when they differ from the old ones. Empty notes get a
        // word of their own, so that a change which clears them can be seen.
        if (!change.oldTask || change.oldTask->notes() != change.newTask.notes())
            line(item, lines,
                 QStringLiteral("备注：")
                     + (change.newTask.notes().isEmpty() ? QStringLiteral("（空）") : change.newTask.notes()),
                 QStringLiteral("change-notes"), theme::TextRole::Hint);
        layout->addWidget(item);
    }
    body()->addWidget(content_);
    // Judged anew with every rebuild, since a decision can change whether the plan can be applied.
    submitButton()->setEnabled(plan_.valid() && plan_.hasChanges());
}

// Asks for one week's deadline. It is static and holds a guarded pointer, because the preview may
// be destroyed while the dialog is open and the coroutine must not resume on a dead object.
QCoro::Task<> AssignmentPreview::specify(QPointer<AssignmentPreview> self, qint64 week)
{
    if (!self || self->asking_ || self->isWorking())
        co_return;
    // Set until the dialog has finished, so that a second click opens no second dialog.
    self->asking_ = true;
    auto* dialog = new ExplicitDeadlineDialog(self->zone_, week, self);
    // Filled by the accepted handler while the dialog still exists, as the dialog may be gone when
    // the coroutine resumes. Shared ownership keeps the value alive for both sides.
    auto answer = std::make_shared<std::optional<qint64>>();
    connect(dialog, &QDialog::accepted, dialog, [dialog, answer] { *answer = dialog->instant(); });
    auto opened = openDialog(dialog);
    const int code = co_await opened;
    if (!self)
        co_return;
    self->asking_ = false;
    if (code == QDialog::Accepted && *answer)
        self->setExplicitDeadline(week, **answer);
}

QCoro::Task<bool> AssignmentPreview::submit()
{
    // Cleared first, so that a message from an earlier try does not outlast it. A StateError is
    // shown with its own text; other exceptions are logged by type and shown as the general
    // failure.
    failure_.clear();
    // The write is one synchronous transaction; nothing of it remains when it fails.
    try {
        repository_->apply(plan_);
        co_return true;
    } catch (const StateError& e) {
        failure_ = e.text();
    } catch (const std::exception& e) {
        qCWarning(lcPreview, "Assignment apply failed (%s).", errorTypeName(e));
        failure_ = kSaveFailed;
    }
    co_return false;
}

// ---------------------------------------------------------------------------------------------

ExplicitDeadlineDialog::ExplicitDeadlineDialog(QString zone, qint64 week, QWidget* parent)
    : EditorDialog(QStringLiteral("第 ") + QString::number(week) + QStringLiteral(" 周的截止日期"), parent),
      zone_(std::move(zone))
{
    // Like the other pickers, a click outside closes it without an answer.
    makePopup(this);
    setBodyWidth(400);
    setSubmitTexts(QStringLiteral("使用此日期"));
    body()->addWidget(parts::label(QStringLiteral("时区：") + zone_ + QStringLiteral("。将保存为本次作业的单次修改。"),
                                   theme::TextRole::Body, nullptr, QStringLiteral("deadline-zone")));
    date_ = new QLineEdit;
    date_->setObjectName(QStringLiteral("deadline-date"));
    date_->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    body()->addWidget(new FormField(QStringLiteral("日期（YYYY-MM-DD）"), date_));
    // Filled in beforehand, so that typing the date alone is enough for a deadline at the end of
    // that day.
    time_ = new QLineEdit(QStringLiteral("23:59"));
    time_->setObjectName(QStringLiteral("deadline-time"));
    time_->setPlaceholderText(QStringLiteral("HH:mm"));
    body()->addWidget(new FormField(QStringLiteral("时间（HH:mm）"), time_));
}

// instant_ must be set before accept(), because the accepted signal makes specify() read it at
// once. The result is false on success too: the dialog has closed itself and nothing is left to
// submit. On a FormatError the dialog stays open with the message.
bool ExplicitDeadlineDialog::validate()
{
    try {
        instant_ = SchoolTime::resolve(trimText(date_->text()), trimText(time_->text()), zone_);
    } catch (const FormatError& e) {
        setError(e.text());
        return false;
    }
    accept();
    return false;
}

QCoro::Task<bool> ExplicitDeadlineDialog::submit()
{
    // validate() answers and closes; nothing is written here.
    co_return false;
}

} // namespace velorin
