/*
 * Edits one task in a dialog that also serves review actions and assistant drafts. initialValues
 * fills the members from the options, buildContent creates every widget once, and rebuild then
 * copies the members into the widgets and shows what fits the mode. Input handlers change a member
 * and, where other widgets depend on it, call rebuild, as do the controllers' change signals. For
 * saving, validate checks the input, submit hands it to the task controller, and succeeded passes
 * the stored task on. A draft-only editor ends in validate, which gives the adjusted draft to a
 * callback and saves nothing.
 */
#include "ui/tasks/task_editor.h"

#include "application/academic/academic_controller.h"
#include "application/tasks/task_controller.h"
#include "domain/tasks/task_lifecycle.h"
#include "platform/clock.h"
#include "platform/detached.h"
#include "platform/device_zone.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "ui/look/theme.h"
#include "ui/widgets/choice_chips.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/popup_placement.h"
#include "ui/widgets/time_picker_dialog.h"
#include "ui/widgets/wrap_button.h"
#include "ui/widgets/wrap_label.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcTaskEditor, "velorin.tasks")

constexpr qsizetype kTitleLimit = 120;
// Both limits are compared with QString::size, which counts UTF-16 units, so a character outside
// the basic plane counts as two.
constexpr qsizetype kNotesLimit = 2000;
constexpr qint64 kMinuteMs = 60'000;

const QString kTitleRequired = QStringLiteral("请填写任务名称");
const QString kCourseRequired = QStringLiteral("请选择这条作业所属的课程");
const QString kAssignmentNeedsCourse =
    QStringLiteral("作业必须关联课程，请先选择课程；不属于课程的事项请改为学习或其他分类。");
const QString kDraftAssignment =
    QStringLiteral("作业必须关联课程，请取消勾选这条草稿并单条创建；不属于课程的事项可改为学习等分类。");
const QString kDraftTimePassed = QStringLiteral("草稿中的任务时间已经过去，请编辑后重新核对。");
// Repeats the numbers of kTitleLimit and kNotesLimit in words; change them together.
const QString kTextLimits = QStringLiteral("任务名称需为 1–120 字，备注最多 2,000 字。");
const QString kEndAfterStart = QStringLiteral("结束时间必须晚于开始时间，且必须先设置开始时间。");
const QString kConfirmIssue = QStringLiteral("请先补充或确认这条草稿，或取消后不勾选它。");

// A check box with a muted line under it.
QWidget* checkWithSubtitle(QCheckBox* box, const QString& subtitle)
{
    // Made without a parent; adding it to the dialog's body gives it one. The box in turn becomes
    // a child of this holder, so hiding the holder hides both.
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(box);
    auto* line = new QLabel(subtitle, holder);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    // The indent sets the line under the box's label rather than under its mark.
    line->setContentsMargins(26, 0, 0, 0);
    theme::setTextRole(line, theme::TextRole::Hint);
    layout->addWidget(line);
    return holder;
}

// Knows two roles: error, and hint for all else. It compares first because rebuild calls it often
// and a new role means new styling.
void setRole(QLabel* label, theme::TextRole role)
{
    const char* wanted = role == theme::TextRole::Error ? "error" : "hint";
    if (label->property("textRole").toString() != QLatin1String(wanted))
        theme::setTextRole(label, role);
}

// The dialog that asks which overridden fields follow the template again. A click outside
// closes it without an answer.
class RestoreFieldsDialog : public QDialog {
public:
    RestoreFieldsDialog(const QStringList& fields, QWidget* parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("restore-fields"));
        setWindowTitle(QStringLiteral("恢复跟随模板"));
        makePopup(this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 18, 20, 12);
        layout->setSpacing(10);
        auto* heading = new QLabel(QStringLiteral("恢复跟随模板"), this);
        theme::setTextRole(heading, theme::TextRole::Subtitle);
        layout->addWidget(heading);
        auto* text = new QLabel(
            QStringLiteral("选择要恢复的字段。确认后立即保存并关闭编辑窗口；当前窗口尚未保存的输入将放弃。"), this);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        layout->addWidget(text);
        for (const QString& field : fields) {
            auto* box = new QCheckBox(fieldLabel(field), this);
            box->setObjectName(QStringLiteral("restore-field-") + field);
            layout->addWidget(box);
            boxes_.append({field, box});
            // The button is created further down. That is fine because a box is toggled after
            // construction at the earliest; do not tick one in this loop.
            connect(box, &QCheckBox::toggled, this, [this] { confirm_->setEnabled(!chosen().isEmpty()); });
        }
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* cancel = new QPushButton(QStringLiteral("取消"), this);
        cancel->setObjectName(QStringLiteral("restore-cancel"));
        // Without this, Enter could press a button in a dialog whose confirmation saves at once.
        cancel->setAutoDefault(false);
        theme::setButtonKind(cancel, theme::ButtonKind::Text);
        row->addWidget(cancel);
        confirm_ = new QPushButton(QStringLiteral("恢复所选字段"), this);
        confirm_->setObjectName(QStringLiteral("restore-confirm"));
        confirm_->setAutoDefault(false);
        // No box is ticked at the start, so there is nothing to confirm until one is.
        confirm_->setEnabled(false);
        confirm_->setProperty("compact", true);
        theme::setButtonKind(confirm_, theme::ButtonKind::Filled);
        row->addWidget(confirm_);
        layout->addLayout(row);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    }

    // The keys of the ticked fields, in the order in which the fields were given.
    QStringList chosen() const
    {
        QStringList keys;
        for (const auto& [key, box] : boxes_) {
            if (box->isChecked())
                keys.append(key);
        }
        return keys;
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        // Measured when shown, with the content complete: at least 360 wide, then passed through
        // the fitting helpers. Centring comes last because it depends on the final size.
        const QSize wanted = sizeHint().expandedTo(QSize(360, 0));
        resize(fittedWidth(this, wanted.width()), fittedHeight(this, wanted.height()));
        centreOnWindow(this);
    }

private:
    static QString fieldLabel(const QString& key)
    {
        if (key == QLatin1String("title"))
            return QStringLiteral("标题");
        if (key == QLatin1String("notes"))
            return QStringLiteral("备注");
        if (key == QLatin1String("due_at"))
            return QStringLiteral("截止时间");
        // A field without a label of its own appears under its key, so it can still be restored.
        return key;
    }

    QList<std::pair<QString, QCheckBox*>> boxes_;
    QPushButton* confirm_;
};

// A ready answer for submit, which is no coroutine itself but has to return a task.
QCoro::Task<bool> refused() { co_return false; }

// Takes everything by value so that it lives in the coroutine's own frame; the lambda that starts
// it may be gone before the restore ends.
QCoro::Task<bool> restoreThrough(QPointer<TaskController> tasks, VeloTask task, QStringList fields)
{
    if (!tasks)
        co_return false;
    // Called before the co_await: g++ 12 may destroy the temporaries of a co_await expression
    // twice.
    QCoro::Task<bool> restoring = tasks->restoreAssignment(std::move(task), std::move(fields));
    co_return co_await restoring;
}

} // namespace

// One time row: the button that shows the value and opens the pickers, and the remove button.
class TaskEditor::TimeRow : public QWidget {
public:
    // A required row can be changed but not emptied: display keeps its remove button hidden.
    TimeRow(const QString& label, bool required, QWidget* parent) : QWidget(parent), label_(label), required_(required)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        // Its words wrap rather than widen the editor at a large desktop font.
        button = new FittingButton(QString(), this);
        // pickTime finds the button to anchor its pickers by this name, so each slot needs a label
        // of its own.
        button->setObjectName(QStringLiteral("task-time-") + label);
        button->setIcon(icons::icon(QStringLiteral("schedule"), theme::kPrimary));
        button->setAutoDefault(false);
        theme::setButtonKind(button, theme::ButtonKind::Entry);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Lets the layout ask for more height when the wrapped words need a second line.
        policy.setHeightForWidth(true);
        button->setSizePolicy(policy);
        row->addWidget(button, 1);
        remove = new IconButton(QStringLiteral("close"), QStringLiteral("移除") + label + QStringLiteral("时间"), this);
        remove->setObjectName(QStringLiteral("task-time-remove-") + label);
        row->addWidget(remove);
    }

    // With the label "开始", a set value reads "开始" and the formatted time, and a missing one reads
    // "设置开始时间（可选）". The text is replaced only when it differs.
    void display(const std::optional<qint64>& value, const QString& formatted, bool enabled)
    {
        const QString text = value ? label_ + QStringLiteral(" ") + formatted
                                   : QStringLiteral("设置") + label_ + QStringLiteral("时间（可选）");
        if (button->text() != text) {
            button->setText(text);
            button->setAccessibleName(text);
        }
        button->setEnabled(enabled);
        remove->setVisible(value.has_value() && !required_);
        remove->setEnabled(enabled);
    }

    FittingButton* button;
    IconButton* remove;

private:
    QString label_;
    bool required_;
};

// academic_, academicGiven_, draftOnly_ and isReview_ are read from options_ after the argument
// was moved into it. Members are initialised in the order of their declaration, so options_ has to
// stay declared before them.
TaskEditor::TaskEditor(TaskController& tasks, Options options, QWidget* parent)
    : EditorDialog(QString(), parent), tasks_(&tasks), options_(std::move(options)), academic_(options_.academic),
      academicGiven_(options_.academic != nullptr), draftOnly_(bool(options_.onApplyDraft)),
      isReview_(options_.review.has_value() || (options_.existing && options_.existing->reviewItemId()))
{
    setObjectName(QStringLiteral("task-editor"));
    useController(tasks);
    setFallbackMessage(kSaveFailed);
    setSubmitTexts(draftOnly_ ? QStringLiteral("应用到草稿") : QStringLiteral("保存任务"));

    // The order matters: an editor that applies to a draft may carry a draft too, and must get the
    // first title.
    if (draftOnly_)
        setTitle(QStringLiteral("调整这条草稿"));
    else if (options_.draft)
        setTitle(QStringLiteral("核对 AI 任务草稿"));
    else if (isReview_)
        setTitle(options_.existing ? QStringLiteral("编辑复习行动") : QStringLiteral("安排复习"));
    else
        setTitle(options_.existing ? QStringLiteral("编辑任务") : QStringLiteral("添加一个小目标"));

    // buildContent places the title and notes fields that initialValues creates, and rebuild uses
    // all the widgets, so these steps cannot change places.
    initialValues();
    buildContent();

    connect(&tasks, &TaskController::changed, this, &TaskEditor::rebuild);
    if (AcademicController* academic = academicInUse())
        connect(academic, &AcademicController::changed, this, &TaskEditor::rebuild);
    // The assistant object is reached through its meta-object alone, so the signal is looked up
    // before the connection by name. An object without it is left unconnected; rebuild must remain
    // a slot for this to work.
    if (options_.ai && options_.ai->metaObject()->indexOfSignal("changed()") >= 0)
        connect(options_.ai, SIGNAL(changed()), this, SLOT(rebuild()));
    rebuild();
}

TaskEditor::~TaskEditor() = default;

// True just when the dialog was accepted. Applying to a draft closes it through reject, so that
// answers false although the draft has changed.
QCoro::Task<bool> TaskEditor::edit(QWidget* parent, TaskController& tasks, Options options)
{
    auto* editor = new TaskEditor(tasks, std::move(options), parent);
    QCoro::Task<int> editing = openDialog(editor);
    co_return co_await editing == QDialog::Accepted;
}

// Sets the starting values by precedence: an existing task first, then a draft, then the review or
// the initial options. The existing task wins even where its value is missing, so a task without a
// due time does not take one from a draft.
void TaskEditor::initialValues()
{
    const std::optional<VeloTask>& existing = options_.existing;
    const std::optional<AiTaskDraft>& draft = options_.draft;
    AcademicController* given = academic_;

    // A review given in the options wins. For an existing review action the item is looked up,
    // which needs the academic controller passed to the editor.
    review_ = options_.review;
    if (!review_ && existing && existing->reviewItemId() && given)
        review_ = given->reviewItem(*existing->reviewItemId());
    // Needs review_ settled above, since content follows its content id.
    const std::optional<CourseContent> point = content();

    QString title;
    if (existing)
        title = existing->title();
    else if (draft)
        title = draft->title;
    else if (isReview_) {
        title = QStringLiteral("复习：") + (point ? point->title() : QStringLiteral("知识点"));
        // The prefix counts towards the limit: a knowledge point title of 130 characters makes 133
        // with the three of "复习：", and the cut to 120 keeps its first 117.
        if (title.size() > kTitleLimit)
            title.truncate(kTitleLimit);
    }
    QString notes = existing ? existing->notes() : draft ? draft->notes : QString();

    if (existing)
        category_ = existing->category();
    else if (draft)
        category_ = draft->category;
    else if (options_.initialCategory)
        category_ = *options_.initialCategory;
    status_ = existing ? existing->status() : TaskStatus::todo;
    dueAt_ = existing ? existing->dueAt() : draft ? draft->dueLocal : std::nullopt;
    startAt_ = existing ? existing->startAt() : draft ? draft->startLocal : std::nullopt;
    endAt_ = existing ? existing->endAt() : draft ? draft->endLocal : std::nullopt;

    // An existing task without a course stays without one; the later sources are for new tasks.
    if (existing)
        courseId_ = existing->courseId();
    else if (draft && draft->courseContext)
        courseId_ = draft->courseContext->courseId;
    else if (options_.initialCourseId)
        courseId_ = options_.initialCourseId;
    else if (isReview_ && point && given) {
        // The knowledge point leads to its session and the session to the course. If either is
        // missing, no course is chosen.
        if (const std::optional<CourseSession> session = given->learningSession(point->sessionId()))
            courseId_ = session->courseId();
    }

    if (existing) {
        visibleFrom_ = existing->visibleFrom();
        visibleUntil_ = existing->visibleUntil();
    } else if (isReview_ && tasks_) {
        // A new review action is visible from the current minute until the end of the local day.
        // Opened at 14:30 on 3 May, its window runs to 00:00 on 4 May.
        const qint64 current = now();
        // Rounds down to the full minute: 125,000 ms leaves a remainder of 5,000 and becomes
        // 120,000. Adding a minute before the second remainder keeps it from being negative, so
        // times before 1970 round down as well.
        visibleFrom_ = current - (((current % kMinuteMs) + kMinuteMs) % kMinuteMs);
        const DeviceZone& zone = tasks_->zone();
        // Asks the zone for the start of the next day instead of adding 24 hours, because a day
        // with a clock change is longer or shorter.
        visibleUntil_ = zone.startOfDay(zone.local(*visibleFrom_).date().addDays(1));
    }

    // The texts live in their fields; keep them there from the start.
    title_ = new QLineEdit;
    title_->setText(title);
    notes_ = new QPlainTextEdit;
    notes_->setPlainText(notes);
}

// Appends a wrapping line to the body, so the order of the calls is the order on screen. The label
// is returned for notes that rebuild changes or hides.
QLabel* TaskEditor::addNote(const QString& text, const QString& objectName)
{
    auto* note = new WrapLabel(text);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    if (!objectName.isEmpty())
        note->setObjectName(objectName);
    theme::setTextRole(note, theme::TextRole::Hint);
    body()->addWidget(note);
    return note;
}

TaskEditor::TimeRow* TaskEditor::addTimeRow(Slot slot, bool required)
{
    auto* row = new TimeRow(label(slot), required, bodyWidget());
    body()->addWidget(row);
    QPointer<TaskEditor> self(this);
    // pickTime is static and waits for dialogs, so it gets a guarded pointer instead of this.
    connect(row->button, &QPushButton::clicked, this,
            [self, slot] { startDetached(pickTime(self, slot), "Task editor time pick"); });
    connect(row->remove, &QToolButton::clicked, this, [this, slot] {
        // The click is tested here as well, so nothing is removed while a save runs or when the
        // task is read-only.
        if (isWorking() || readOnly_)
            return;
        value(slot).reset();
        // Without a start there is no end either.
        if (slot == Slot::start)
            endAt_.reset();
        rebuild();
    });
    return row;
}

// Creates the widgets of every mode in screen order, whatever the options say; rebuild decides
// what is visible. A new widget therefore needs its place here and, if it depends on the mode, a
// line in rebuild.
void TaskEditor::buildContent()
{
    addNote(QStringLiteral("把要做的事记下来，留点空间给生活。"), QStringLiteral("task-intro"));

    // The batch item's own notes.
    draftOnlyNote_ = addNote(
        QStringLiteral("这里只调整草稿，点击应用不会创建任务；稍后需统一核对并确认创建。"));
    issue_ = addNote(QString(), QStringLiteral("ai-batch-issue"));
    setRole(issue_, theme::TextRole::Error);
    confirmed_ = new QCheckBox(QStringLiteral("已补充或确认这条草稿"));
    confirmed_->setObjectName(QStringLiteral("ai-batch-clarification-confirmed"));
    issueConfirm_ = checkWithSubtitle(confirmed_, QStringLiteral("如暂不安排时间，可明确保留为无时间的待办。"));
    body()->addWidget(issueConfirm_);
    // Just remembered here; validate refuses a draft with an open issue until this is ticked.
    connect(confirmed_, &QCheckBox::toggled, this, [this](bool on) { draftConfirmed_ = on; });

    // A generated assignment.
    auto* templateRow = new QWidget;
    auto* templateLayout = new QVBoxLayout(templateRow);
    templateLayout->setContentsMargins(0, 0, 0, 0);
    templateLayout->setSpacing(4);
    templateLine_ = new QLabel(templateRow);
    templateLine_->setObjectName(QStringLiteral("task-template-line"));
    templateLine_->setWordWrap(true);
    templateLine_->setTextFormat(Qt::PlainText);
    theme::setTextRole(templateLine_, theme::TextRole::Hint);
    templateLayout->addWidget(templateLine_);
    restore_ = new QPushButton(QStringLiteral("恢复跟随模板"), templateRow);
    restore_->setObjectName(QStringLiteral("task-restore-template"));
    restore_->setAutoDefault(false);
    theme::setButtonKind(restore_, theme::ButtonKind::Text);
    templateLayout->addWidget(restore_, 0, Qt::AlignLeft);
    body()->addWidget(templateRow);
    templateRow_ = templateRow;
    // Hidden until rebuild finds that the task comes from a template.
    templateRow->hide();
    QPointer<TaskEditor> self(this);
    connect(restore_, &QPushButton::clicked, this,
            [self] { startDetached(restoreTemplate(self), "Task editor restore"); });

    readOnlyNote_ = addNote(QStringLiteral("已归档或来源不可用，当前仅供查看；恢复课程、学期及来源后可修改。"),
                            QStringLiteral("task-read-only"));
    setRole(readOnlyNote_, theme::TextRole::Error);
    reviewSource_ = addNote(QString(), QStringLiteral("task-review-source"));
    reviewNote_ = addNote(QStringLiteral("完成行动只代表做完这次安排。知识点状态独立保存，不自动改变。"));

    title_->setObjectName(QStringLiteral("task-title"));
    title_->setPlaceholderText(QStringLiteral("例如：完成微积分第一章习题"));
    titleField_ = new FormField(QStringLiteral("任务名称"), title_);
    titleField_->setLimit(int(kTitleLimit));
    body()->addWidget(titleField_);
    // textEdited reports typing and not setText, so the error goes away as soon as the user starts
    // to correct the title.
    connect(title_, &QLineEdit::textEdited, this, [this] { titleField_->setError(QString()); });

    categories_ = new ChoiceChips;
    categories_->setObjectName(QStringLiteral("task-category"));
    QList<ChoiceOption> categoryOptions;
    // The category's name is the key of its chip, and the handler below turns it back into a
    // category. An unknown name leaves the present one unchanged.
    for (TaskCategory category : kTaskCategories)
        categoryOptions.append({name(category), velorin::label(category), QStringLiteral("task-category-") + name(category), {}});
    categories_->setOptions(categoryOptions);
    body()->addWidget(new FormField(QStringLiteral("分类"), categories_));
    connect(categories_, &ChoiceChips::chosen, this, [this](const QString& key) {
        if (const std::optional<TaskCategory> category = taskCategoryFromName(key))
            category_ = *category;
        // The category decides whether a course is required, so an earlier course error may no
        // longer hold. rebuild then changes the label and the notes to match.
        courseField_->setError(QString());
        rebuild();
    });

    assignmentNote_ = addNote(QString(), QStringLiteral("task-assignment-note"));

    course_ = new ElidedComboBox;
    course_->setObjectName(QStringLiteral("task-course"));
    courseField_ = new FormField(QStringLiteral("关联课程（可选）"), course_);
    body()->addWidget(courseField_);
    connect(course_, &ElidedComboBox::chosen, this, [this](const QString& key) {
        // The empty key belongs to the first entry of the list, which stands for no course.
        if (key.isEmpty())
            courseId_.reset();
        else
            courseId_ = key;
        courseField_->setError(QString());
        rebuild();
    });

    statuses_ = new ChoiceChips;
    statuses_->setObjectName(QStringLiteral("task-status"));
    QList<ChoiceOption> statusOptions;
    for (TaskStatus status : kTaskStatuses)
        statusOptions.append({name(status), velorin::label(status), QStringLiteral("task-status-") + name(status), {}});
    statuses_->setOptions(statusOptions);
    statusField_ = new FormField(QStringLiteral("状态"), statuses_);
    body()->addWidget(statusField_);
    connect(statuses_, &ChoiceChips::chosen, this, [this](const QString& key) {
        if (const std::optional<TaskStatus> status = taskStatusFromName(key))
            status_ = *status;
        // Leaving done drops the wish to mark the knowledge point, so coming back to done starts
        // with the box clear.
        if (status_ != TaskStatus::done)
            markReviewed_ = false;
        rebuild();
    });

    markReviewedCheck_ = new QCheckBox(QStringLiteral("同时将知识点标为已复习"));
    markReviewedCheck_->setObjectName(QStringLiteral("review-mark-reviewed"));
    markReviewedBox_ = checkWithSubtitle(markReviewedCheck_, QStringLiteral("记录本次复习时间；下次复习日期保持不变。"));
    body()->addWidget(markReviewedBox_);
    connect(markReviewedCheck_, &QCheckBox::toggled, this, [this](bool on) { markReviewed_ = on; });

    zoneNote_ = addNote(QString(), QStringLiteral("task-zone-note"));

    visibleFromRow_ = addTimeRow(Slot::visibleFrom, true);
    visibleUntilRow_ = addTimeRow(Slot::visibleUntil, true);
    windowNote_ = addNote(QStringLiteral("窗口内出现在普通待办；窗口结束后退出待办，但未完成状态及行动历史仍保留。"
                                         "窗口本身不占用日历时段，可在下方另设执行时间。"));

    startRow_ = addTimeRow(Slot::start, false);
    endRow_ = addTimeRow(Slot::end, false);
    addNote(QStringLiteral("只设开始时间会显示为时刻标记；起止时间可以跨天。"));
    dueRow_ = addTimeRow(Slot::due, false);

    draftSource_ = addNote(QString(), QStringLiteral("task-draft-source"));
    draftManaged_ = addNote(QStringLiteral("保存后按普通任务管理，后续调课不会自动修改这条任务的时间。"));
    reminderHint_ = addNote(QString(), QStringLiteral("task-reminder-hint"));

    addNote(QStringLiteral("截止时间独立于执行时段，会列在截止事项区。"));
    addNote(QStringLiteral("需要提醒时，请在「今日 → 提醒设置」开启任务提醒并设置提前时间。开始和截止都提醒，"
                           "同一时刻只提醒一次；未设置这两项时间的任务不提醒。"));

    notes_->setObjectName(QStringLiteral("task-notes"));
    // Tab moves on to the next field instead of putting a tab into the notes, which keeps the
    // dialog usable from the keyboard.
    notes_->setTabChangesFocus(true);
    auto* notesField = new FormField(QStringLiteral("备注（可选）"), notes_);
    notesField->setLimit(int(kNotesLimit));
    body()->addWidget(notesField);
    // Three to five lines, growing with the text.
    auto fitNotes = [this] {
        // The layout of a plain text edit gives its document height in lines, not pixels. Four
        // lines with a spacing of 20 and a margin of 4 make 80 + 8 + 22 = 110 pixels; two lines
        // are treated as three and nine as five.
        const qreal lines = notes_->document()->documentLayout()->documentSize().height();
        const int shown = std::clamp(int(std::ceil(lines)), 3, 5);
        const int height = notes_->fontMetrics().lineSpacing() * shown + 2 * int(notes_->document()->documentMargin()) + 22;
        // An unchanged height is not set again, which spares a layout pass while typing within a
        // line.
        if (notes_->height() != height)
            notes_->setFixedHeight(height);
    };
    // The size changes with wrapping as well as with line breaks, so a new width refits the field
    // too. The direct call below sets the first height.
    connect(notes_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, fitNotes);
    fitNotes();
}

void TaskEditor::showEvent(QShowEvent* event)
{
    EditorDialog::showEvent(event);
    // The title is disabled for a read-only task, so the focus is then left where it is.
    if (title_->isEnabled())
        title_->setFocus(Qt::OtherFocusReason);
}

// academicGiven_ remembers that a controller was passed in. If that one has since been destroyed
// the answer is null, and the editor does not switch to the task controller's own.
AcademicController* TaskEditor::academicInUse() const
{
    if (academicGiven_)
        return academic_;
    return tasks_ ? &tasks_->academic() : nullptr;
}

std::optional<CourseContent> TaskEditor::content() const
{
    // The knowledge-point lookups need the academic controller given to the editor.
    if (!academic_ || !review_)
        return std::nullopt;
    // Looked up each time and not cached, so a knowledge point that is deleted while the editor is
    // open is noticed at the next rebuild.
    return academic_->content(review_->contentId());
}

bool TaskEditor::computeReadOnly(const AcademicController* academic) const
{
    const std::optional<VeloTask>& existing = options_.existing;
    // An existing task can be changed only while its source is available in the loaded data;
    // without an academic controller this cannot be told, so it counts as read-only.
    if (existing && (!academic || !TaskLifecycle::sourceAvailable(academic->loadedSnapshot(), *existing)))
        return true;
    if (!isReview_)
        return false;
    const std::optional<CourseContent> point = content();
    // content answers none without academic_, so the second test is not reached with a null
    // pointer. A review whose knowledge point is gone can be looked at but not changed.
    return !point || !academic_->canEditLearning(point->sessionId());
}

// The reason why the draft cannot be used now, or none. An empty text counts as none, and so does
// a check that throws, which is logged.
std::optional<QString> TaskEditor::draftCheckText() const
{
    if (!options_.draftCheck)
        return std::nullopt;
    try {
        std::optional<QString> text = options_.draftCheck();
        if (text && !text->isEmpty())
            return text;
    } catch (const std::exception& e) {
        qCWarning(lcTaskEditor, "Task editor draft check failed (%s).", errorTypeName(e));
    }
    return std::nullopt;
}

// Returns a reference, so callers can read, set or clear a time by its slot. Due is answered after
// the switch, which gives every path a return value.
std::optional<qint64>& TaskEditor::value(Slot slot)
{
    switch (slot) {
    case Slot::start:
        return startAt_;
    case Slot::end:
        return endAt_;
    case Slot::visibleFrom:
        return visibleFrom_;
    case Slot::visibleUntil:
        return visibleUntil_;
    case Slot::due:
        break;
    }
    return dueAt_;
}

// Used for display and also inside the row's object name, by which pickTime finds the row; two
// slots must not share a label.
QString TaskEditor::label(Slot slot)
{
    switch (slot) {
    case Slot::start:
        return QStringLiteral("开始");
    case Slot::end:
        return QStringLiteral("结束");
    case Slot::visibleFrom:
        return QStringLiteral("显示窗口开始");
    case Slot::visibleUntil:
        return QStringLiteral("显示窗口结束");
    case Slot::due:
        break;
    }
    return QStringLiteral("截止");
}

// Uses the controller's clock so that the editor and the controller agree on the time; the system
// clock stands in once the controller is gone.
qint64 TaskEditor::now() const { return tasks_ ? tasks_->clock().now() : SystemClock::instance().now(); }

QString TaskEditor::formatted(qint64 instant) const
{
    // The cast gives both branches the type of the base class, so the reference can bind to either
    // zone.
    const DeviceZone& zone = tasks_ ? tasks_->zone() : static_cast<const DeviceZone&>(SystemDeviceZone::instance());
    return formatDate(zone.local(instant));
}

// Brings all widgets in line with the members and the controllers, and may be called at any time.
// It does not set the title or notes text, so typing survives a notification. Exceptions end here
// because Qt does not support throwing through its signal delivery.
void TaskEditor::rebuild()
{
    try {
        const AcademicController* academic = academicInUse();
        readOnly_ = computeReadOnly(academic);
        // Category and course are fixed when the caller asks for it, for a generated assignment
        // and for a review action; the other fields stay open.
        const bool locked = options_.lockCategoryAndCourse || (options_.existing && options_.existing->assignment())
                            || isReview_;
        const bool draftContext = options_.draft && options_.draft->courseContext;
        const std::optional<QString> check = draftCheckText();

        // Draft-only notes.
        draftOnlyNote_->setVisible(draftOnly_);
        // The issue and its check box belong to the draft-only mode; validate asks for the
        // confirmation in that mode alone.
        const bool hasIssue = draftOnly_ && options_.draftIssue && !options_.draftIssue->isEmpty();
        issue_->setVisible(hasIssue);
        issueConfirm_->setVisible(hasIssue);
        if (hasIssue)
            issue_->setText(QStringLiteral("待补充：") + *options_.draftIssue);

        // The template line of a generated assignment.
        const std::optional<AssignmentInstance> instance =
            options_.existing ? options_.existing->assignment() : std::nullopt;
        // An assignment may exist without a template, and then has nothing to follow or restore.
        const bool fromTemplate = instance && instance->templateId();
        templateRow_->setVisible(fromTemplate);
        // Offered when at least one field differs from the template. The instance is read only
        // after fromTemplate has shown that there is one.
        restore_->setVisible(fromTemplate && !instance->overriddenFields().isEmpty());
        restore_->setEnabled(!readOnly_);
        if (fromTemplate)
            templateLine_->setText(QStringLiteral("模板作业 · 第 ") + QString::number(instance->sourceWeek().value_or(0))
                                   + QStringLiteral(" 周；修改标题、备注或截止时间只影响这一份。"));

        readOnlyNote_->setVisible(readOnly_);
        reviewSource_->setVisible(isReview_);
        reviewNote_->setVisible(isReview_);
        if (isReview_) {
            const std::optional<CourseContent> point = content();
            reviewSource_->setText(QStringLiteral("复习来源：")
                                   + (point ? point->title() : QStringLiteral("来源已删除或暂不可读取")));
        }

        title_->setEnabled(!readOnly_);
        categories_->setCurrentKey(name(category_));
        categories_->setEnabled(!readOnly_ && !locked);

        // Assignments need a course.
        const bool assignment = needsCourse(category_);
        assignmentNote_->setVisible(assignment);
        if (assignment && draftOnly_) {
            assignmentNote_->setText(QStringLiteral("作业必须关联课程。本批仅支持普通任务，请取消勾选这条草稿并单条创建；"
                                                    "不属于课程的事项可改为学习等分类。"));
            setRole(assignmentNote_, theme::TextRole::Error);
        } else if (assignment) {
            assignmentNote_->setText(QStringLiteral("作业必须关联课程。请选择所属课程；如果尚未建课，请先到「课程」中创建。"));
            // The same note turns from error to hint once a course is chosen.
            setRole(assignmentNote_, courseId_ ? theme::TextRole::Hint : theme::TextRole::Error);
        }

        courseField_->setVisible(!draftOnly_);
        // The course cannot be changed either when the draft brings its own course context, or
        // while the academic data has not been loaded.
        if (!draftOnly_)
            rebuildCourse(academic, readOnly_ || locked || draftContext || !academic || !academic->loaded());

        statusField_->setVisible(!draftOnly_);
        statuses_->setCurrentKey(name(status_));
        statuses_->setEnabled(!readOnly_);
        const bool offerReviewed = isReview_ && status_ == TaskStatus::done;
        markReviewedBox_->setVisible(offerReviewed);
        // This can emit toggled, whose handler writes the same value back, so it does not start
        // another round.
        markReviewedCheck_->setChecked(markReviewed_);
        markReviewedCheck_->setEnabled(!readOnly_);

        if (tasks_) {
            const QTimeZone zone = tasks_->zone().timeZone();
            // The abbreviation is asked for the present moment, because a zone can have different
            // ones in summer and winter.
            const QString abbreviation = zone.abbreviation(QDateTime::fromMSecsSinceEpoch(now(), zone));
            zoneNote_->setText(QStringLiteral("时间按设备本地时区（") + abbreviation
                               + QStringLiteral("）填写；日/周视图会转换到所选学期时区。"));
        }

        // Time rows.
        const bool timesEnabled = !readOnly_;
        visibleFromRow_->setVisible(isReview_);
        visibleUntilRow_->setVisible(isReview_);
        windowNote_->setVisible(isReview_);
        const auto showRow = [&](TimeRow* row, const std::optional<qint64>& v) {
            row->display(v, v ? formatted(*v) : QString(), timesEnabled);
        };
        showRow(visibleFromRow_, visibleFrom_);
        showRow(visibleUntilRow_, visibleUntil_);
        showRow(startRow_, startAt_);
        // An end needs a start, so its row appears once there is one. Removing the start also
        // clears the end, and no hidden value is left behind.
        endRow_->setVisible(startAt_.has_value());
        showRow(endRow_, endAt_);
        showRow(dueRow_, dueAt_);

        // The course source of an assistant's draft.
        draftSource_->setVisible(draftContext);
        draftManaged_->setVisible(draftContext);
        reminderHint_->setVisible(draftContext && bool(options_.reminderHint));
        if (draftContext) {
            draftSource_->setText(QStringLiteral("课次来源：") + options_.draft->courseContext->courseLabel);
            if (options_.reminderHint) {
                // Caught on its own, so a failing hint does not stop the rest of rebuild, such as
                // the state of the submit button. The hint is computed again each time because it
                // depends on the start and due times.
                try {
                    reminderHint_->setText(options_.reminderHint(startAt_, dueAt_));
                } catch (const std::exception& e) {
                    qCWarning(lcTaskEditor, "Task editor reminder hint failed (%s).", errorTypeName(e));
                }
            }
        }

        notes_->setEnabled(!readOnly_);
        // Saving needs the task controller, while applying to a draft goes through the callback
        // and works without it. A standing draft objection blocks both.
        submitButton()->setEnabled(!readOnly_ && !check && (draftOnly_ || tasks_));
        rebuildError();
    } catch (const std::exception& e) {
        qCWarning(lcTaskEditor, "Task editor rebuild failed (%s).", errorTypeName(e));
    }
}

void TaskEditor::rebuildCourse(const AcademicController* academic, bool disabled)
{
    const bool required = needsCourse(category_);
    courseField_->setLabelText(required ? QStringLiteral("关联课程（必选）") : QStringLiteral("关联课程（可选）"));
    QList<ChoiceOption> options{
        {QString(), required ? QStringLiteral("请选择课程") : QStringLiteral("不关联课程"), {}, {}}};
    // Tracks whether the chosen course has an entry, and starts true when none is chosen.
    bool listed = !courseId_;
    if (academic) {
        for (const Course& course : academic->choices(courseId_)) {
            options.append({course.id(), academic->courseLabel(course), {}, {}});
            // The id is read only while listed is false, which means that courseId_ is set; keep
            // the order of the two operands.
            listed = listed || course.id() == *courseId_;
        }
    }
    // A chosen course that is not among the choices gets an entry of its own, so the box has
    // something to show for the id and the task keeps its course.
    if (!listed)
        options.append({*courseId_, QStringLiteral("已关联课程（暂未读取）"), {}, {}});
    // Most notifications do not touch the courses, so an equal list is left in place and just the
    // selection is set.
    if (options != course_->options())
        course_->setOptions(options);
    course_->setCurrentKey(courseId_.value_or(QString()));
    course_->setEnabled(!disabled);
}

// Lays the draft check's message over the error line and later takes it away. If a refusal is
// showing when an objection appears, it goes to savedError_, and it returns once the objection is
// gone; draftShown_ tells which of the two is visible.
void TaskEditor::rebuildError()
{
    const std::optional<QString> check = draftCheckText();
    if (check) {
        if (!draftShown_) {
            savedError_ = error();
            draftShown_ = true;
        }
        if (error() != *check)
            setError(*check);
    } else if (draftShown_) {
        draftShown_ = false;
        setError(savedError_);
    }
}

// While the draft objection is on display, a new message waits in savedError_ and shows when the
// objection goes. Code that reports an ordinary error should come through here and not call
// setError.
void TaskEditor::setErrorText(const QString& text)
{
    if (draftShown_)
        savedError_ = text;
    else
        setError(text);
}

// True means that submit may follow. In draft-only mode every path returns false, because a
// successful apply closes the dialog itself and leaves nothing to save.
bool TaskEditor::validate()
{
    if (const std::optional<QString> check = draftCheckText()) {
        setError(*check);
        return false;
    }
    // Title and course are both tested before returning, so the user sees the two missing fields
    // at once.
    bool fieldsOk = true;
    // Tested after trimming, so a title of spaces counts as missing.
    if (trimText(title_->text()).isEmpty()) {
        titleField_->setError(kTitleRequired);
        fieldsOk = false;
    }
    const bool assignment = needsCourse(category_);
    if (!draftOnly_ && assignment && !courseId_) {
        courseField_->setError(kCourseRequired);
        fieldsOk = false;
    }
    if (!fieldsOk)
        return false;
    if (assignment && (draftOnly_ || !courseId_)) {
        setErrorText(draftOnly_ ? kDraftAssignment : kAssignmentNeedsCourse);
        return false;
    }
    if (options_.draft) {
        const qint64 current = now();
        // Applies to drafts alone, since an existing task may well have times in the past. A time
        // equal to the present moment is refused too.
        for (const std::optional<qint64>& time : {startAt_, endAt_, dueAt_}) {
            if (time && *time <= current) {
                setErrorText(kDraftTimePassed);
                return false;
            }
        }
    }
    if (!draftOnly_)
        return true;

    // The draft path does not reach submit, so lengths, time order and confirmation are checked
    // here, on the trimmed texts that go into the draft.
    const QString title = trimText(title_->text());
    const QString notes = trimText(notes_->toPlainText());
    if (title.size() > kTitleLimit || notes.size() > kNotesLimit) {
        setErrorText(kTextLimits);
        return false;
    }
    // An end without a start fails, and so does an empty span: with a start at 10:00, an end at
    // 10:00 is refused and 10:01 passes.
    if (endAt_ && (!startAt_ || *endAt_ <= *startAt_)) {
        setErrorText(kEndAfterStart);
        return false;
    }
    if (options_.draftIssue && !options_.draftIssue->isEmpty() && !draftConfirmed_) {
        setErrorText(kConfirmIssue);
        return false;
    }
    AiTaskDraft adjusted;
    adjusted.title = title;
    adjusted.notes = notes;
    adjusted.category = category_;
    adjusted.startLocal = startAt_;
    adjusted.endLocal = endAt_;
    adjusted.dueLocal = dueAt_;
    // The receiver can still refuse with a text, which keeps the editor open. The callback is set
    // whenever draftOnly_ is true, because that flag is derived from it.
    const std::optional<QString> refusal = options_.onApplyDraft(adjusted);
    if (refusal) {
        setErrorText(*refusal);
        return false;
    }
    // Applied to the draft: closes without a result, nothing written.
    QDialog::reject();
    return false;
}

// Gathers the members and field texts into one edit for the controller. The title goes out as
// typed, without the trimming that validate uses for its test.
QCoro::Task<bool> TaskEditor::submit()
{
    if (!tasks_)
        return refused();
    TaskController::TaskEdit edit;
    edit.title = title_->text();
    edit.notes = notes_->toPlainText();
    edit.category = category_;
    edit.status = status_;
    edit.courseId = courseId_;
    edit.start = startAt_;
    edit.end = endAt_;
    edit.due = dueAt_;
    edit.existing = options_.existing;
    // Clears the receipt of an earlier attempt, so succeeded cannot pass on an old task.
    stored_->reset();
    // Captures the place for the receipt and not the editor, so the callback does not depend on
    // this pointer.
    edit.receipt = [stored = stored_](const VeloTask& task) { *stored = task; };
    edit.academics = academicGiven_ ? academic_.data() : nullptr;
    if (review_)
        edit.reviewItemId = review_->id();
    edit.visibleFrom = visibleFrom_;
    edit.visibleUntil = visibleUntil_;
    if (options_.draft)
        edit.aiCourseContext = options_.draft->courseContext;
    // The review itself changes only when the action is done and the box is ticked; otherwise the
    // knowledge point's state is left alone.
    if (isReview_ && status_ == TaskStatus::done && markReviewed_ && review_) {
        const qint64 current = now();
        // One reading of the clock serves both the revision and the review time, so the two agree.
        // The content and the next review date are carried over unchanged.
        edit.markReviewed = ReviewItem(review_->meta().revised(current), review_->contentId(), ReviewStatus::reviewed,
                                       current, review_->nextReviewDate());
    }
    return tasks_->save(std::move(edit));
}

// Passes the stored task to the caller. A restore from the template clears the receipt and sets
// none, so it makes no call here. Whatever the callback throws is logged, because the task is
// already saved by then.
void TaskEditor::succeeded()
{
    if (!*stored_ || !options_.onSaved)
        return;
    try {
        options_.onSaved(**stored_);
    } catch (const std::exception& e) {
        qCWarning(lcTaskEditor, "Task editor receipt delivery failed (%s).", errorTypeName(e));
    } catch (...) {
        qCWarning(lcTaskEditor, "Task editor receipt delivery failed (unknown).");
    }
}

// Asks for a date and then a time, and stores the two as one instant. The editor can be closed or
// destroyed during either question, so self is tested after each wait before it is used.
QCoro::Task<> TaskEditor::pickTime(QPointer<TaskEditor> self, Slot slot)
{
    // picking_ keeps a second click from opening another picker while one is waiting.
    if (!self || !self->tasks_ || self->isWorking() || self->readOnly_ || self->picking_)
        co_return;
    self->picking_ = true;
    const QString name = label(slot);
    const std::optional<qint64> current = self->value(slot);
    // The pickers start from the slot's own value, for a missing end from the start time, and
    // otherwise from now.
    qint64 proposal = self->now();
    if (current)
        proposal = *current;
    else if (slot == Slot::end && self->startAt_)
        proposal = *self->startAt_;
    const QDateTime local = self->tasks_->zone().local(proposal);
    QWidget* anchor = nullptr;
    // Compares the names given in TimeRow, which contain the slot's label; the pickers open at
    // that button.
    for (TimeRow* row : {self->visibleFromRow_, self->visibleUntilRow_, self->startRow_, self->endRow_, self->dueRow_}) {
        if (row->button->objectName() == QStringLiteral("task-time-") + name)
            anchor = row->button;
    }

    // Each picker is asked before its co_await: g++ 12 may destroy the temporaries of a co_await
    // expression twice.
    const QString dateTitle = QStringLiteral("选择") + name + QStringLiteral("日期");
    QCoro::Task<std::optional<QDate>> pickingDate =
        DatePickerDialog::pick(self, dateTitle, local.date(), QDate(2000, 1, 1), QDate(2100, 12, 31), anchor);
    const std::optional<QDate> date = co_await pickingDate;
    if (!self)
        co_return;
    // Cancelling the date ends the whole question. The flag must be released on this path as well,
    // or the time rows would stop responding.
    if (!date || !self->isVisible() || !self->tasks_) {
        self->picking_ = false;
        co_return;
    }
    // A first due time is proposed at 23:59, the end of the chosen day. In the other cases the
    // hour and minute of the proposal are kept and the seconds dropped.
    const QTime proposedTime = slot == Slot::due && !self->dueAt_ ? QTime(23, 59)
                                                                  : QTime(local.time().hour(), local.time().minute());
    const QString timeTitle = QStringLiteral("选择") + name + QStringLiteral("时间");
    QCoro::Task<std::optional<QTime>> pickingTime = TimePickerDialog::pick(self, timeTitle, proposedTime, anchor);
    const std::optional<QTime> time = co_await pickingTime;
    if (!self)
        co_return;
    // Released before the tests below, so each way out leaves the rows usable.
    self->picking_ = false;
    if (!time || !self->isVisible() || !self->tasks_ || self->isWorking())
        co_return;

    // A wall time that a daylight-saving change skips comes back moved; it is refused.
    const QDateTime combined(*date, QTime(time->hour(), time->minute()), self->tasks_->zone().timeZone());
    // If the clocks jump from 02:00 to 03:00, a picked 02:30 cannot come back with hour 2, so the
    // comparison fails and the old value stays.
    if (combined.isValid() && combined.date() == *date && combined.time().hour() == time->hour()
        && combined.time().minute() == time->minute()) {
        self->value(slot) = combined.toMSecsSinceEpoch();
        self->setErrorText(QString());
    } else {
        self->setErrorText(kNoSuchWallTime);
    }
    // A new start makes the end row appear, and the reminder hint depends on the times, so
    // everything is shown again.
    self->rebuild();
}

// Asks which overridden fields should follow the template again, then saves that at once through
// the controller. Unsaved input is not included: it works on the task as it was when the editor
// opened.
QCoro::Task<> TaskEditor::restoreTemplate(QPointer<TaskEditor> self)
{
    if (!self || self->isWorking() || self->readOnly_ || !self->options_.existing
        || !self->options_.existing->assignment())
        co_return;
    // A copy, because the wait below may outlast the editor and its options.
    const VeloTask task = *self->options_.existing;
    auto* dialog = new RestoreFieldsDialog(task.assignment()->overriddenFields(), self);
    // Filled on acceptance, while the dialog exists; after the wait only this list is read.
    auto chosen = std::make_shared<QStringList>();
    connect(dialog, &QDialog::accepted, dialog, [dialog, chosen] { *chosen = dialog->chosen(); });
    QCoro::Task<int> asking = openDialog(dialog);
    const int answer = co_await asking;
    // The editor may have been closed while the question was open, and then nothing is restored.
    // self has to be tested first, as the other tests use it.
    if (!self || !self->isVisible() || answer != QDialog::Accepted || chosen->isEmpty())
        co_return;
    QPointer<TaskController> tasks = self->tasks_;
    self->stored_->reset();
    // Captures copies of the controller pointer, the task and the fields, so the work does not
    // rely on this coroutine's locals after it has ended.
    self->perform([tasks, task, fields = *chosen] { return restoreThrough(tasks, task, fields); });
}

} // namespace velorin
