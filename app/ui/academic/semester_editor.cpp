/*
 * Builds the dialog that creates or changes a semester and turns its texts into one save request.
 * The constructor lays out the fields, the period rows and, for an existing semester, the deletion
 * button. The rows live in rows_; adding or removing one is followed by renaming the rows and
 * refreshing the buttons. On saving, submit() collects the texts and gives the controller a
 * callback that asks the preview question. The controllers and the editor are reached through
 * QPointer in the callbacks and coroutines, since they may be gone when a wait ends.
 */
#include "ui/academic/semester_editor.h"

#include "application/academic/academic_controller.h"
#include "application/tasks/task_controller.h"
#include "domain/academic/school_time.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "ui/academic/delete_semester.h"
#include "ui/look/theme.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/resize_watch.h"
#include "ui/widgets/text_label.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

namespace {

// Used for the header's number column and for the number field of each row, so that the two line
// up.
constexpr int kNumberWidth = 62;

// submit() is no coroutine itself, so it needs a ready task to return when there is nothing to
// wait for.
QCoro::Task<bool> refused() { co_return false; }


// The trimmed text as an integer, 0 when it is not one.
qint64 integerOr0(const QString& text)
{
    // Trimming comes first, so " 12 " gives 12, while an empty text, "8.5" and "abc" give 0. A
    // typed 0 and an unreadable text look the same to the caller.
    bool ok = false;
    const qint64 value = trimText(text).toLongLong(&ok);
    return ok ? value : 0;
}

// Two lines of a period row (or of the header naming its columns), the second empty while the
// row stands on one line.
QWidget* periodLines(QWidget* row, int top)
{
    // placePeriodParts() casts the row's layout to this exact shape, a vertical box whose first
    // two items are horizontal boxes. Changing the nesting here means changing the casts there.
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(0, top, 0, 0);
    lines->setSpacing(8);
    for (int line = 0; line < 2; ++line) {
        auto* parts = new QHBoxLayout;
        parts->setSpacing(8);
        lines->addLayout(parts);
    }
    return row;
}

// The number, the two times and the remove button of a period on one line; where that line does
// not fit (a narrow window at a large desktop font), the number and the button on the first and
// the two times below them.
void placePeriodParts(QWidget* row, bool stacked, QWidget* number, QWidget* start, QWidget* end, QWidget* remove)
{
    auto* lines = static_cast<QVBoxLayout*>(row->layout());
    auto* first = static_cast<QHBoxLayout*>(lines->itemAt(0)->layout());
    auto* second = static_cast<QHBoxLayout*>(lines->itemAt(1)->layout());
    // Both lines are emptied because the times may sit on either one. Deleting a layout item frees
    // the item only: the widgets stay children of the row and are added again below, while a
    // stretch from an earlier stacked placement goes for good.
    for (QHBoxLayout* line : {first, second}) {
        while (QLayoutItem* item = line->takeAt(0))
            delete item;
    }
    first->addWidget(number);
    if (stacked) {
        // The stretch takes the room the times leave on the first line, which keeps the number at
        // one edge and the remove button at the other.
        first->addStretch(1);
        first->addWidget(remove);
        second->addWidget(start, 1);
        second->addWidget(end, 1);
    } else {
        first->addWidget(start, 1);
        first->addWidget(end, 1);
        first->addWidget(remove);
    }
}

QString semesterChoice(const Semester& semester)
{
    // An archived semester named "A" that starts on "2026-09-01" reads "A · 2026-09-01（已归档）". The
    // date tells semesters of the same name apart.
    return semester.name() + QStringLiteral(" · ") + semester.startDate()
           + (semester.archivedAt() ? QStringLiteral("（已归档）") : QString());
}

} // namespace

// The title reads the semester parameter while the base class is built, before it is moved into
// semester_. From there on only semester_ may be asked whether the dialog edits an existing
// semester.
SemesterEditor::SemesterEditor(AcademicController& academic, std::optional<Semester> semester, TaskController& tasks,
                               QWidget* parent)
    : EditorDialog(semester ? QStringLiteral("学期与节次设置") : QStringLiteral("新建学期"), parent),
      academic_(&academic), semester_(std::move(semester)), tasks_(&tasks), confirm_(defaultPlanConfirmer()),
      clock_(&tasks.clock())
{
    // The controller validates and explains every refusal; a refusal without a reason (busy or
    // not loaded) shows the message it still holds, or nothing.
    QPointer<AcademicController> guard(&academic);
    setMessageSource([guard]() -> std::optional<QString> { return guard ? guard->message() : std::nullopt; });
    setMessageOnly();
    setBodyWidth(560);
    setSubmitTexts(QStringLiteral("保存学期"));

    // The order of these calls is the order on screen. Filling the period rows already runs
    // updateActions(), which is why that method checks its widgets for null: the delete button
    // does not exist yet at that point.
    buildFields();
    buildPeriods();
    if (semester_)
        buildDeletion();

    // Whether deletion is offered depends on both controllers being idle, so a change in either
    // one has to refresh the buttons. The editor's own working state affects the copy button as
    // well.
    connect(&academic, &AcademicController::changed, this, &SemesterEditor::updateActions);
    connect(&tasks, &TaskController::changed, this, &SemesterEditor::updateActions);
    connect(this, &EditorDialog::workingChanged, this, &SemesterEditor::updateActions);
    updateActions();
}

SemesterEditor::~SemesterEditor() = default;

void SemesterEditor::buildFields()
{
    body()->addWidget(plainLabel(QStringLiteral("请按学校校历填写。教学周从指定的周一开始计算。"), theme::TextRole::Hint));

    name_ = new QLineEdit(semester_ ? semester_->name() : QString());
    name_->setObjectName(QStringLiteral("semester-name"));
    name_->setPlaceholderText(QStringLiteral("例如：2026–2027 秋冬学期"));
    // The field stops typing at the same number that the form field around it is given, so the two
    // limits must stay equal.
    name_->setMaxLength(kNameLimit);
    auto* nameField = new FormField(QStringLiteral("学期名称"), name_);
    nameField->setLimit(kNameLimit);
    body()->addWidget(nameField);

    // Each call also adds the field to the body, so the order of the three calls is the order
    // shown.
    start_ = dateField(QStringLiteral("学期开始日期"), QStringLiteral("semester-start"),
                       semester_ ? semester_->startDate() : QString());
    end_ = dateField(QStringLiteral("学期结束日期"), QStringLiteral("semester-end"),
                     semester_ ? semester_->endDate() : QString());
    monday_ = dateField(QStringLiteral("第 1 教学周周一"), QStringLiteral("semester-monday"),
                        semester_ ? semester_->week1Monday() : QString());

    weeks_ = new QLineEdit(semester_ ? QString::number(semester_->weekCount()) : QStringLiteral("16"));
    weeks_->setObjectName(QStringLiteral("semester-weeks"));
    weeks_->setInputMethodHints(Qt::ImhDigitsOnly);
    body()->addWidget(new FormField(QStringLiteral("教学周数"), weeks_));
    body()->addWidget(plainLabel(QStringLiteral("1–60；学期末可包含不计教学周的考试日期"), theme::TextRole::Hint));

    // Free text: the controller checks it against the zones this machine knows.
    zone_ = new QLineEdit(semester_ ? semester_->timezone() : QStringLiteral("Asia/Shanghai"));
    zone_->setObjectName(QStringLiteral("semester-timezone"));
    zone_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhLatinOnly);
    body()->addWidget(new FormField(QStringLiteral("学校所在时区"), zone_));
    body()->addWidget(plainLabel(QStringLiteral("中国大陆：Asia/Shanghai；也可填写其他 IANA 时区"), theme::TextRole::Hint));
}

DateField* SemesterEditor::dateField(const QString& label, const QString& key, const QString& text)
{
    // Creates the field, wraps it with its label and appends it to the body. A new semester passes
    // an empty text, which leaves the date open instead of proposing one.
    auto* field = new DateField;
    field->setObjectName(key);
    field->lineEdit()->setText(text);
    field->pickButton()->setToolTipText(QStringLiteral("选择") + label);
    field->setPickerTitle(label);
    // Asked when the field needs it, not now: the zone field is created after the date fields, and
    // its text may change while the dialog is open.
    field->setToday([this] { return today(); });
    body()->addWidget(new FormField(label, field));
    return field;
}

void SemesterEditor::buildPeriods()
{
    body()->addSpacing(8);
    auto* heading = plainLabel(QStringLiteral("上课节次"), theme::TextRole::Subtitle);
    body()->addWidget(heading);
    body()->addWidget(
        plainLabel(QStringLiteral("填写学校的作息时间，24 小时制。可以稍后补充；时间不能重叠。"), theme::TextRole::Hint));
    // Only a new semester may take over another one's table; for an existing semester source_,
    // copy_ and copyNote_ stay null.
    if (!semester_)
        buildCopyBlock();

    // The fields of a row carry no label of their own; one header names the three columns.
    periodHeader_ = periodLines(new QWidget, 4);
    numberHead_ = plainLabel(QStringLiteral("节次"), theme::TextRole::Hint);
    numberHead_->setFixedWidth(theme::scaled(kNumberWidth));
    startHead_ = plainLabel(QStringLiteral("开始"), theme::TextRole::Hint);
    endHead_ = plainLabel(QStringLiteral("结束"), theme::TextRole::Hint);
    removeHead_ = new QWidget;
    removeHead_->setFixedSize(IconButton(QStringLiteral("do_not_disturb_on"), QString()).sizeHint().width(), 0);
    body()->addWidget(periodHeader_);

    rowsBox_ = new QWidget;
    rowsBox_->setObjectName(QStringLiteral("semester-period-rows"));
    auto* rows = new QVBoxLayout(rowsBox_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    body()->addWidget(rowsBox_);
    // Puts the header's parts into their layout while there are no rows yet. After this first
    // call, parts move only when the stacking changes.
    placePeriods();
    // A resized dialog may cross the width at which a row no longer fits on one line, so the
    // decision is made again whenever the width of the box changes.
    onWidthChange(rowsBox_, [this](int) { placePeriods(); });
    if (semester_ && academic_) {
        for (const SemesterPeriod& period : academic_->periods(semester_->id()))
            addRow(QString::number(period.number()), period.startTime(), period.endTime());
    }

    auto* add = new QPushButton(QStringLiteral("添加节次"));
    add->setObjectName(QStringLiteral("add-period"));
    // A push button in a QDialog is auto-default unless told otherwise, and Enter in a text field
    // could then press it and add a row.
    add->setAutoDefault(false);
    add->setIcon(icons::icon(QStringLiteral("add"), theme::kPrimary));
    theme::setButtonKind(add, theme::ButtonKind::Outlined);
    add->setProperty("compact", true);
    body()->addWidget(add, 0, Qt::AlignLeft);
    connect(add, &QPushButton::clicked, this, &SemesterEditor::addPeriod);
}

void SemesterEditor::buildCopyBlock()
{
    // Semesters with a period table, latest start first.
    QList<ChoiceOption> options;
    QList<Semester> sources;
    if (academic_) {
        for (const Semester& each : academic_->semesters()) {
            if (!academic_->periods(each.id()).isEmpty())
                sources.append(each);
        }
    }
    // The dates are compared as text, which follows the calendar for zero-padded year-month-day
    // texts: "2026-09-01" comes before "2026-02-23" in this descending order. Semesters with the
    // same start keep the controller's order.
    std::stable_sort(sources.begin(), sources.end(), [](const Semester& a, const Semester& b) {
        return QString::compare(a.startDate(), b.startDate()) > 0;
    });
    for (const Semester& each : std::as_const(sources))
        options.append({each.id(), semesterChoice(each)});
    // Without a source the block is just this hint. copy_ stays null and sourceId_ unset, and
    // updateActions() and copyPeriods() both check for that.
    if (options.isEmpty()) {
        auto* none = plainLabel(QStringLiteral("暂无可复制的学期节次，可以先手动添加。"), theme::TextRole::Hint);
        none->setObjectName(QStringLiteral("semester-no-source"));
        body()->addWidget(none);
        return;
    }
    source_ = new ElidedComboBox;
    source_->setObjectName(QStringLiteral("semester-period-source"));
    source_->setOptions(options);
    // Nothing is chosen until the user picks a source.
    source_->setCurrentIndex(-1);
    source_->setPlaceholderText(QStringLiteral("选择来源学期"));
    body()->addWidget(new FormField(QStringLiteral("从已有学期复制上课节次"), source_));
    auto* help = plainLabel(QStringLiteral("选择来源后点击复制，带入节次编号和起止时间。"), theme::TextRole::Hint);
    // Room for two lines of text and 4 pixels more: with a line spacing of 18 the label is at most
    // 40 high.
    help->setMaximumHeight(2 * help->fontMetrics().lineSpacing() + 4);
    body()->addWidget(help);
    copy_ = new QPushButton(QStringLiteral("复制节次"));
    copy_->setObjectName(QStringLiteral("copy-semester-periods"));
    copy_->setAutoDefault(false);
    copy_->setIcon(icons::icon(QStringLiteral("content_copy"), theme::kPrimary));
    theme::setButtonKind(copy_, theme::ButtonKind::Outlined);
    copy_->setProperty("compact", true);
    body()->addWidget(copy_, 0, Qt::AlignLeft);
    copyNote_ = plainLabel(QString(), theme::TextRole::Accent);
    copyNote_->setObjectName(QStringLiteral("semester-copy-note"));
    copyNote_->hide();
    body()->addWidget(copyNote_);

    // sourceId_ is what enables the copy button. It is set here and nowhere else, so the button
    // stays disabled until the user has chosen a source.
    connect(source_, &ElidedComboBox::chosen, this, [this](const QString& id) {
        sourceId_ = id;
        updateActions();
    });
    connect(copy_, &QPushButton::clicked, this, &SemesterEditor::copyPeriods);
}

void SemesterEditor::buildDeletion()
{
    body()->addSpacing(8);
    body()->addWidget(theme::divider());
    body()->addWidget(plainLabel(QStringLiteral("清理测试学期时可删除整个学期及关联资料；需要保留历史或以后恢复时请使用归档。"),
                                 theme::TextRole::Hint));
    delete_ = new QPushButton(QStringLiteral("删除学期"));
    delete_->setObjectName(QStringLiteral("delete-semester"));
    delete_->setAutoDefault(false);
    delete_->setIcon(icons::icon(QStringLiteral("delete"), theme::kError));
    theme::setButtonKind(delete_, theme::ButtonKind::DangerText);
    body()->addWidget(delete_, 0, Qt::AlignLeft);
    // perform() receives a callback that holds the editor weakly, and runDeletion() checks that
    // pointer again before it uses the editor.
    QPointer<SemesterEditor> self(this);
    connect(delete_, &QPushButton::clicked, this, [self] {
        if (self)
            self->perform([self] { return runDeletion(self); });
    });
}

void SemesterEditor::addRow(const QString& number, const QString& start, const QString& end)
{
    PeriodFields fields;
    fields.row = periodLines(new QWidget(rowsBox_), 0);
    fields.number = new QLineEdit(number, fields.row);
    fields.number->setFixedWidth(theme::scaled(kNumberWidth));
    fields.number->setPlaceholderText(QStringLiteral("节次"));
    fields.number->setAccessibleName(QStringLiteral("节次"));
    fields.number->setInputMethodHints(Qt::ImhDigitsOnly);
    fields.start = new QLineEdit(start, fields.row);
    fields.start->setPlaceholderText(QStringLiteral("08:00"));
    fields.start->setAccessibleName(QStringLiteral("开始"));
    fields.start->setInputMethodHints(Qt::ImhPreferNumbers);
    fields.end = new QLineEdit(end, fields.row);
    fields.end->setPlaceholderText(QStringLiteral("08:45"));
    fields.end->setAccessibleName(QStringLiteral("结束"));
    fields.end->setInputMethodHints(Qt::ImhPreferNumbers);
    fields.remove = new IconButton(QStringLiteral("do_not_disturb_on"), QString(), fields.row);
    // The new row takes the current arrangement at once, because placePeriods() leaves the rows
    // alone when the stacking does not change.
    placePeriodParts(fields.row, periodsStacked_, fields.number, fields.start, fields.end, fields.remove);
    // Keeps the tooltip in step with the number being typed: "3" gives "移除第 3 节". The button is
    // the context of the connection, so the connection ends with it.
    const auto retitle = [remove = fields.remove, line = fields.number] {
        remove->setToolTipText(QStringLiteral("移除第 ") + line->text() + QStringLiteral(" 节"));
    };
    retitle();
    connect(fields.number, &QLineEdit::textChanged, fields.remove, retitle);
    // The handler keeps the row's widget and not its index, since indexes shift when an earlier
    // row is removed.
    QWidget* row = fields.row;
    connect(fields.remove, &IconButton::clicked, this, [this, row] { removeRow(row); });
    rowsBox_->layout()->addWidget(row);
    rows_.append(fields);
    // These steps need the row in rows_ already: names come from its index, the header shows once
    // there is a row, and the width check measures the first row's time fields.
    renameRows();
    updateActions();
    placePeriods();
}

void SemesterEditor::placePeriods()
{
    if (!rowsBox_ || !periodHeader_)
        return;
    // What one line of a period needs: the number, the two times at their least and the button.
    int needed = numberHead_->minimumWidth() + removeHead_->minimumWidth() + 3 * 8;
    if (!rows_.isEmpty())
        needed += rows_.first().start->minimumSizeHint().width() + rows_.first().end->minimumSizeHint().width();
    const bool stacked = !rows_.isEmpty() && rowsBox_->width() < needed;
    // True only before the header's parts were placed for the first time. The stacking has not
    // changed then, but the parts still have to go into their layout.
    const bool first = periodHeader_->layout()->itemAt(0)->layout()->count() == 0;
    if (stacked == periodsStacked_ && !first) {
        // A new row is placed as the others are when it is made.
        return;
    }
    periodsStacked_ = stacked;
    // Header and rows switch together, so the column names stay above the fields they name.
    placePeriodParts(periodHeader_, stacked, numberHead_, startHead_, endHead_, removeHead_);
    for (const PeriodFields& fields : std::as_const(rows_))
        placePeriodParts(fields.row, stacked, fields.number, fields.start, fields.end, fields.remove);
}

void SemesterEditor::removeRow(QWidget* row)
{
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        if (rows_[i].row != row)
            continue;
        // The row leaves the list before its widget goes, so no later step meets a row that is
        // about to be deleted.
        rows_.removeAt(i);
        rowsBox_->layout()->removeWidget(row);
        // The click that leads here comes from a button inside this row. Deleting the row at once
        // would destroy the sender during its own signal, so it is hidden now and deleted when
        // control returns to the event loop.
        row->hide();
        row->deleteLater();
        break;
    }
    renameRows();
    updateActions();
}

void SemesterEditor::renameRows()
{
    // The names count positions from 0, not period numbers. When the first of three rows is
    // removed, the rows named 1 and 2 become 0 and 1, so the names stay without gaps.
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        const QString n = QString::number(i);
        rows_[i].row->setObjectName(QStringLiteral("period-row-") + n);
        rows_[i].number->setObjectName(QStringLiteral("period-number-") + n);
        rows_[i].start->setObjectName(QStringLiteral("period-start-") + n);
        rows_[i].end->setObjectName(QStringLiteral("period-end-") + n);
        rows_[i].remove->setObjectName(QStringLiteral("period-remove-") + n);
    }
}

void SemesterEditor::addPeriod()
{
    // Proposes the number after the largest one: rows 1, 2 and 5 lead to 6, and an empty table
    // leads to 1. A number that cannot be read counts as 0 and does not matter here.
    qint64 largest = 0;
    for (const PeriodFields& fields : std::as_const(rows_))
        largest = std::max(largest, integerOr0(fields.number->text()));
    addRow(QString::number(largest + 1), QString(), QString());
    // The number is already filled in, so typing goes on with the start time. addRow() has just
    // appended the row, so last() is that row.
    rows_.last().start->setFocus(Qt::OtherFocusReason);
}

void SemesterEditor::copyPeriods()
{
    if (!academic_ || !sourceId_)
        return;
    // The source as it is now: gone or without periods, nothing happens.
    const std::optional<Semester> source = academic_->semester(*sourceId_);
    if (!source)
        return;
    // Read before the present rows are removed, so that a source without periods leaves the user's
    // table as it is.
    const QList<SemesterPeriod> periods = academic_->periods(source->id());
    if (periods.isEmpty())
        return;
    // The copy replaces the table and does not merge with it. The loop ends because removeRow()
    // takes the given row out of rows_ each time.
    while (!rows_.isEmpty())
        removeRow(rows_.last().row);
    for (const SemesterPeriod& period : periods)
        addRow(QString::number(period.number()), period.startTime(), period.endTime());
    copyNote_->setText(QStringLiteral("已从「") + source->name() + QStringLiteral("」复制，可继续修改；保存学期后生效。"));
    copyNote_->setAccessibleName(copyNote_->text());
    copyNote_->show();
    // An error shown earlier may be about the rows that were just replaced.
    clearError();
}

void SemesterEditor::updateActions()
{
    if (periodHeader_)
        periodHeader_->setVisible(!rows_.isEmpty());
    if (copy_) {
        // The text tells the user beforehand that a click will discard the rows already there.
        copy_->setText(rows_.isEmpty() ? QStringLiteral("复制节次") : QStringLiteral("复制并替换当前节次"));
        copy_->setAccessibleName(copy_->text());
        copy_->setEnabled(!isWorking() && sourceId_.has_value());
    }
    if (delete_) {
        // A controller that is gone counts as not idle, which leaves the button disabled.
        const bool idle = academic_ && tasks_ && !academic_->busy() && !tasks_->busy();
        delete_->setEnabled(!isWorking() && idle);
    }
}

QList<QStringList> SemesterEditor::periodTexts() const
{
    QList<QStringList> texts;
    for (const PeriodFields& fields : rows_)
        texts.append({fields.number->text(), fields.start->text(), fields.end->text()});
    return texts;
}

QDate SemesterEditor::today() const
{
    const qint64 now = clock_->now();
    // Today at the school when its zone is known here, else on this device.
    const QString zone = trimText(zone_ ? zone_->text() : QString());
    // The school's date can differ from the device's: at 17:00 UTC on 1 September it is already
    // 01:00 on 2 September in Asia/Shanghai. An empty or unknown zone gives no reading and falls
    // through to the device's date.
    if (const std::optional<ZonedReading> reading = SchoolTime::tryLocal(now, zone))
        return QDate(reading->year, reading->month, reading->day);
    return QDateTime::fromMSecsSinceEpoch(now).date();
}

QCoro::Task<bool> SemesterEditor::submit()
{
    if (!academic_)
        return refused();
    AcademicController::SemesterEdit edit;
    // Empty for a new semester, which is how the controller can tell creating from changing.
    edit.existing = semester_;
    // The controller trims the name; the other texts go trimmed.
    edit.name = name_->text();
    edit.startDate = trimText(start_->text());
    edit.endDate = trimText(end_->text());
    edit.week1Monday = trimText(monday_->text());
    // A text that is no number goes on as 0, outside the 1–60 that the hint under the field names.
    edit.weekCount = integerOr0(weeks_->text());
    edit.timezone = trimText(zone_->text());
    // Rows go out in their order on screen, incomplete ones included; nothing is dropped here, so
    // the controller judges the same table the user sees.
    for (const PeriodFields& fields : std::as_const(rows_))
        edit.periods.append(
            {integerOr0(fields.number->text()), trimText(fields.start->text()), trimText(fields.end->text())});
    QPointer<SemesterEditor> self(this);
    // The callback owns a copy of the confirmer and a weak pointer to the editor, so it needs
    // nothing from this call after submit() has returned.
    PlanConfirmer confirm = confirm_;
    ConfirmSchedulePlan ask = [self, confirm](const SchedulePlan& plan) { return askPlan(self, confirm, plan); };
    return academic_->saveSemester(std::move(ask), std::move(edit));
}

QCoro::Task<bool> SemesterEditor::askPlan(QPointer<SemesterEditor> self, PlanConfirmer confirm, SchedulePlan plan)
{
    // Static, with its parameters by value, because the editor may be destroyed while the question
    // is open. The coroutine keeps its own copy of the plan, and self is checked again after the
    // wait.
    if (!self || !confirm)
        co_return false;
    auto asking = confirm(self, std::move(plan));
    const bool confirmed = co_await asking;
    // "返回修改" leaves the dialog editable without an error line.
    if (!confirmed && self)
        self->markDeclined();
    co_return confirmed;
}

QCoro::Task<bool> SemesterEditor::runDeletion(QPointer<SemesterEditor> self)
{
    // Existing semesters only: without semester_ there is nothing to delete. The references passed
    // on below come from pointers checked here.
    if (!self || !self->academic_ || !self->tasks_ || !self->semester_)
        co_return false;
    auto deleting = showDeleteSemester(self, *self->academic_, *self->semester_, *self->tasks_);
    const bool deleted = co_await deleting;
    // Failures were shown inside the deletion dialog or as a snack bar, not here.
    if (!deleted && self)
        self->markDeclined();
    co_return deleted;
}

} // namespace velorin
