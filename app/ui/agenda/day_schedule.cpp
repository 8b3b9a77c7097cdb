/*
 * Draws a day or week of timetable entries with navigation, filters and a deadline list, and
 * starts the editors and pages these lead to. User input changes filter_ and calls rebuild, as do
 * the controllers' changed signals. rebuild runs derive, which turns filter_ and controller data
 * into the semester, zone, dates and days_, then hands that state to the top rows, filter
 * controls, timeline and deadlines. The flag rebuilding_ stops nested runs. Dialogs run as
 * detached coroutines that check that the panel still exists before acting on it.
 */
#include "ui/agenda/day_schedule.h"

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "domain/academic/calendar_engine.h"
#include "domain/academic/school_time.h"
#include "platform/civil_date.h"
#include "platform/clock.h"
#include "platform/detached.h"
#include "platform/text.h"
#include "ui/agenda/agenda_clock.h"
#include "ui/agenda/agenda_entry_dialog.h"
#include "ui/agenda/schedule_timeline.h"
#include "ui/academic/calendar_screen.h"
#include "ui/academic/course_detail.h"
#include "ui/academic/exam_editor.h"
#include "ui/academic/session_editor.h"
#include "ui/academic/session_learning_screen.h"
#include "ui/personal/personal_schedule_editor.h"
#include "ui/personal/personal_schedules_screen.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/tasks/task_editor.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/collapsible_section.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/lazy_column.h"
#include "ui/widgets/shown.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/search_field.h"
#include "ui/widgets/segmented_switch.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/wrap_button.h"
#include "ui/widgets/wrap_label.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace velorin {

namespace {

// A key that shares the course filter's key space with course ids: it stands for tasks without a
// course. derive and showFilters both depend on it, and no course id may equal it.
const QString kUnlinked = QStringLiteral("unlinked");
const QString kDay = QStringLiteral("day");
const QString kWeek = QStringLiteral("week");
const QColor& kMutedGreen = theme::kTimelineMuted;
const QColor& kTodayHeader = theme::kTodayHeader;
const QColor& kOtherHeader = theme::kOtherDayHeader;

// rebuild runs on each controller change and each typed character, so unchanged text is not set
// again and causes no new layout.
void setText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

void setChecked(QAbstractButton* button, bool checked)
{
    if (button->isChecked() != checked) {
        // Without the blocker, showing the state would act as a click. Example: with no category
        // chosen the user turns on one chip; rebuild then unchecks the "all" chip, whose toggled
        // handler would clear the set and lose the category just chosen.
        const QSignalBlocker blocker(button);
        button->setChecked(checked);
    }
}

// Whether now falls within the semester, both end dates included, with today read in the
// semester's own zone rather than the panel's. A zone that cannot be read gives false, so such a
// semester is not picked as the current one.
bool isToday(const Semester& semester, qint64 now)
{
    const std::optional<ZonedReading> reading = SchoolTime::tryLocal(now, semester.timezone());
    if (!reading)
        return false;
    const QString today = agendaclock::date(*reading);
    // Dates are "YYYY-MM-DD" strings, whose text order is their date order, so no parsing is
    // needed.
    return semester.startDate() <= today && today <= semester.endDate();
}

} // namespace

// A row of the deadline list: a date heading (no task) or a task's card.
struct DeadlineRow {
    // Identifies the row across rebuilds. Task rows use the same "deadline-<date>-<task id>" form
    // that DeadlineCard::setKey gives the card as its object name.
    QString key;
    QString date;
    // Empty for a date heading. This alone decides the row's kind, its widget type and whether it
    // takes focus.
    std::optional<VeloTask> task;
};

// One deadline of the list, reused across rebuilds while its task and day are shown.
class DeadlineCard : public QFrame {
public:
    // Creates the parts once, without task data; present fills them. The keys are set last because
    // setKey names the child widgets.
    DeadlineCard(const QString& date, const QString& taskId, QWidget* parent) : QFrame(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 6, 8);
        row->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        due = plainLabel(QString(), theme::TextRole::Subtitle, this);
        title = new WrapButton(QString(), this);
        title->setAutoDefault(false);
        title->setProperty("compact", true);
        title->setProperty("deadlineTitle", true);
        theme::setButtonKind(title, theme::ButtonKind::Text);
        labels = plainLabel(QString(), theme::TextRole::Hint, this);
        course = plainLabel(QString(), theme::TextRole::Hint, this);
        overdue = new QLabel(QStringLiteral("已逾期"), this);
        overdue->setTextFormat(Qt::PlainText);
        overdue->setWordWrap(true);
        overdue->setProperty("deadlineOverdue", true);
        theme::setTextRole(overdue, theme::TextRole::Body);
        texts->addWidget(due);
        texts->addWidget(title, 0, Qt::AlignLeft);
        texts->addWidget(labels);
        texts->addWidget(course);
        texts->addWidget(overdue);
        row->addLayout(texts, 1);
        toggle = new IconButton(QStringLiteral("radio_button_unchecked"), QStringLiteral("标记完成"), this);
        row->addWidget(toggle, 0, Qt::AlignTop);
        setKey(date, taskId);
    }

    // The keys of the card and its parts, for the task of that day (a card out of view is
    // reused for another deadline).
    void setKey(const QString& date, const QString& taskId)
    {
        const QString suffix = date + QLatin1Char('-') + taskId;
        const QString key = QStringLiteral("deadline-") + suffix;
        // The card's own name stands for the names of its parts too: they change together here, so
        // an equal name means there is nothing to do.
        if (objectName() == key)
            return;
        setObjectName(key);
        due->setObjectName(QStringLiteral("deadline-due-") + suffix);
        title->setObjectName(QStringLiteral("deadline-title-") + suffix);
        labels->setObjectName(QStringLiteral("deadline-labels-") + suffix);
        course->setObjectName(QStringLiteral("deadline-course-") + suffix);
        overdue->setObjectName(QStringLiteral("deadline-overdue-") + suffix);
        toggle->setObjectName(QStringLiteral("deadline-complete-") + suffix);
    }

    // Shows a task's current state, comparing with what is already shown where a change would be
    // costly. It runs for a new card, for one that stays across a rebuild and for one reused for
    // another deadline, so each part that depends on the task must be set here.
    void present(const VeloTask& shown, const QString& dueText, const QString& labelLine, const QString& courseLine,
              bool isOverdue, bool busy)
    {
        // The click handlers read this copy when pressed, so a reused card acts on the task it
        // shows now and not on the one it was made for.
        task = shown;
        setText(due, dueText);
        if (title->text() != shown.title()) {
            title->setText(shown.title());
            title->setAccessibleName(shown.title());
        }
        // While the task controller is busy neither editing nor toggling can be started from the
        // card.
        title->setEnabled(!busy);
        setText(labels, labelLine);
        setText(course, courseLine);
        // An empty line is hidden so that it takes no height or spacing in the card.
        setShown(course, !courseLine.isEmpty());
        setShown(overdue, isOverdue);
        const bool cancelled = shown.status() == TaskStatus::cancelled;
        const QString icon = cancelled ? QStringLiteral("undo") : QStringLiteral("radio_button_unchecked");
        if (toggle->iconName() != icon)
            toggle->setIconName(icon, cancelled ? theme::kOnSurfaceVariant : theme::kTaskOpen);
        toggle->setToolTipText(cancelled ? QStringLiteral("恢复为待办") : QStringLiteral("标记完成"));
        toggle->setEnabled(!busy);
        const theme::PanelKind look = cancelled ? theme::PanelKind::DeadlineCancelled : theme::PanelKind::DeadlineOpen;
        // The panel kind is set only when it changes, which avoids restyling the card on each
        // rebuild.
        if (look != shownLook_) {
            shownLook_ = look;
            theme::setPanelKind(this, look);
        }
    }

    // Placeholder values until the first present.
    VeloTask task{QString(), QString(), QString(), TaskCategory::study, TaskStatus::todo, std::nullopt, std::nullopt,
                  std::nullopt, 0, 0, std::nullopt, std::nullopt, std::nullopt, 0};
    QLabel* due;
    WrapButton* title;
    QLabel* labels;
    QLabel* course;
    QLabel* overdue;
    IconButton* toggle;
    // Empty at first, so the first present sets a look whichever state the task is in.
    std::optional<theme::PanelKind> shownLook_;
};

// The deadlines of the shown days in order, a date heading before each day's in the week view:
// a lazy column, so that only the rows near the visible part of the page have their widgets.
class DeadlineList : public LazyColumn {
public:
    static constexpr int kSpacing = 8;

    // The list knows nothing of tasks or controllers: make creates the widget for a row and show
    // fills it. Both are called with rows from rows_, possibly long after setRows, as rows come
    // near the visible part.
    DeadlineList(std::function<QWidget*(const DeadlineRow&, QWidget* parent)> make,
                 std::function<void(QWidget*, const DeadlineRow&)> show, QWidget* parent)
        : LazyColumn(kSpacing, parent), make_(std::move(make)), show_(std::move(show))
    {
    }

    void setRows(QList<DeadlineRow> rows)
    {
        // Stored before the keys are handed over, because the base class asks for rows by index
        // and these calls read rows_. Key i must belong to rows_[i].
        rows_ = std::move(rows);
        QStringList keys;
        keys.reserve(rows_.size());
        for (const DeadlineRow& row : std::as_const(rows_))
            keys.append(row.key);
        setKeys(keys);
    }

protected:
    QWidget* makeRow(int row) override
    {
        QWidget* widget = make_(rows_[row], this);
        // A new widget is filled at once, by the same function that later updates it, so the two
        // paths cannot drift apart.
        show_(widget, rows_[row]);
        return widget;
    }
    void showRow(QWidget* widget, int row) override { show_(widget, rows_[row]); }
    // Date headings and task cards; a heading takes no focus.
    int rowKind(int row) const override { return rows_[row].task ? 1 : 0; }
    bool rowTakesFocus(int row) const override { return rows_[row].task.has_value(); }

private:
    std::function<QWidget*(const DeadlineRow&, QWidget* parent)> make_;
    std::function<void(QWidget*, const DeadlineRow&)> show_;
    QList<DeadlineRow> rows_;
};

// Builds the widgets, connects the three controllers and then does the first rebuild. That order
// is needed: rebuild and derive write to widgets made in buildTop and buildDeadlines and to the
// timeline without checking for null. Only the filter controls may still be missing.
DaySchedule::DaySchedule(AcademicController& academic, TaskController& tasks, PersonalScheduleController& personal,
                         QWidget* parent)
    : QFrame(parent), academic_(&academic), tasks_(&tasks), personal_(&personal)
{
    setObjectName(QStringLiteral("day-schedule"));
    theme::setPanelKind(this, theme::PanelKind::Card);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(10);
    buildTop(layout);
    buildFilters(layout);
    taskMessage_ = plainLabel(QString(), theme::TextRole::Error, this, QStringLiteral("day-task-message"));
    layout->addWidget(taskMessage_);
    // Message and retry button share one row widget, so showTop can hide both together when there
    // is no message.
    personalRow_ = new QWidget(this);
    auto* personalLine = new QHBoxLayout(personalRow_);
    personalLine->setContentsMargins(0, 0, 0, 0);
    personalMessage_ =
        plainLabel(QString(), theme::TextRole::Error, personalRow_, QStringLiteral("day-personal-message"));
    personalLine->addWidget(personalMessage_, 1);
    personalRetry_ = new QPushButton(QStringLiteral("重试读取个人安排"), personalRow_);
    personalRetry_->setObjectName(QStringLiteral("day-personal-retry"));
    personalRetry_->setAutoDefault(false);
    theme::setButtonKind(personalRetry_, theme::ButtonKind::Text);
    // Only asks for a new load; the result arrives through the controller's changed signal and
    // rebuild.
    connect(personalRetry_, &QPushButton::clicked, this, [this] {
        if (personal_)
            personal_->load();
    });
    personalLine->addWidget(personalRetry_);
    layout->addWidget(personalRow_);

    // The timeline's callbacks hold this guarded pointer instead of a raw this, and give a null
    // header, an empty time text or no action once the panel is gone.
    const QPointer<DaySchedule> self(this);
    timeline_ = new ScheduleTimeline(
        tasks.zone(),
        [self](const ScheduleDay& day, QWidget* parent) { return self ? self->dayHeader(day, parent) : nullptr; },
        [self](const ScheduleEntry& entry, const ScheduleDay& day) {
            if (self)
                self->showEntry(entry, day);
        },
        [self](const ScheduleEntry& entry, const QString& date) { return self ? self->timeLabel(entry, date) : QString(); },
        this);
    layout->addWidget(timeline_);
    buildDeadlines(layout);

    // Connected after the widgets exist, since a change runs rebuild, which writes to them.
    connect(&academic, &AcademicController::changed, this, &DaySchedule::rebuild);
    connect(&tasks, &TaskController::changed, this, &DaySchedule::rebuild);
    connect(&personal, &PersonalScheduleController::changed, this, &DaySchedule::rebuild);
    rebuild();
}

DaySchedule::~DaySchedule() = default;

// Creates the title row, semester choice, date navigation and zone lines. Most texts are left
// empty or provisional here; showTop sets them on each rebuild according to the view and the
// selection.
void DaySchedule::buildTop(QVBoxLayout* layout)
{
    auto* titleRow = new QWidget(this);
    auto* titleFlow = new FlowLayout(8, 6, titleRow);
    titleFlow->setContentsMargins(0, 0, 0, 0);
    title_ = plainLabel(QString(), theme::TextRole::Title, titleRow, QStringLiteral("day-schedule-title"));
    title_->setWordWrap(false);
    titleFlow->addWidget(title_);
    viewSwitch_ = new SegmentedSwitch(titleRow);
    viewSwitch_->setObjectName(QStringLiteral("day-view-switch"));
    viewSwitch_->setOptions({{kDay, QStringLiteral("日视图"), QStringLiteral("day-view")},
                             {kWeek, QStringLiteral("周视图"), QStringLiteral("week-view")}});
    // Only the view changes. The picked date stays, so going from day to week shows the week that
    // contains the day, and going back shows the same day again.
    connect(viewSwitch_, &SegmentedSwitch::chosen, this, [this](const QString& key) {
        filter_.weekView = key == kWeek;
        rebuild();
    });
    titleFlow->addWidget(viewSwitch_);
    calendarButton_ = new QPushButton(QStringLiteral("校历与调休"), titleRow);
    calendarButton_->setObjectName(QStringLiteral("day-calendar"));
    calendarButton_->setAutoDefault(false);
    calendarButton_->setIcon(icons::icon(QStringLiteral("event"), theme::kPrimary));
    theme::setButtonKind(calendarButton_, theme::ButtonKind::Text);
    connect(calendarButton_, &QPushButton::clicked, this, &DaySchedule::openCalendar);
    titleFlow->addWidget(calendarButton_);
    auto* personalButton = new QPushButton(QStringLiteral("个人安排"), titleRow);
    personalButton->setObjectName(QStringLiteral("day-personal-schedules"));
    personalButton->setAutoDefault(false);
    personalButton->setIcon(icons::icon(QStringLiteral("description"), theme::kPrimary));
    theme::setButtonKind(personalButton, theme::ButtonKind::Text);
    connect(personalButton, &QPushButton::clicked, this, [this] {
        // Without a semester zone_ is empty and this screen is given Asia/Shanghai, while the
        // panel's own readings then use the device's zone.
        if (personal_ && academic_ && tasks_)
            openPersonalSchedules(this, *personal_, *academic_, *tasks_, zone_.value_or(QStringLiteral("Asia/Shanghai")));
    });
    titleFlow->addWidget(personalButton);
    layout->addWidget(titleRow);

    semesterField_ = FormField::withField(QStringLiteral("课表学期"), this,
                                          [this](QWidget* row) { return semesterBox_ = new ElidedComboBox(row); });
    // A new semester drops the picked date and the course filter, which were chosen for the
    // previous one. The panel goes back to today and to all entries; search text, categories and
    // the other switches stay.
    connect(semesterBox_, &ElidedComboBox::chosen, this, [this](const QString& key) {
        filter_.pickedSemesterId = key;
        filter_.pickedDate.reset();
        filter_.courseFilter.reset();
        rebuild();
    });
    layout->addWidget(semesterField_);

    auto* navigation = new QWidget(this);
    auto* flow = new FlowLayout(4, 4, navigation);
    flow->setContentsMargins(0, 0, 0, 0);
    previous_ = new IconButton(QStringLiteral("chevron_left"), QStringLiteral("前一天"), navigation);
    previous_->setObjectName(QStringLiteral("day-previous"));
    // The step is a direction, not a number of days: shiftDate turns it into a day or a week by
    // the current view.
    connect(previous_, &QToolButton::clicked, this, [this] { shiftDate(-1); });
    flow->addWidget(previous_);
    // A week's range wraps rather than widen the page at a large desktop font.
    datePicker_ = new FittingButton(QString(), navigation);
    datePicker_->setTextAlignment(Qt::AlignCenter);
    datePicker_->setObjectName(QStringLiteral("day-picker"));
    datePicker_->setAutoDefault(false);
    datePicker_->setIcon(icons::icon(QStringLiteral("calendar_today"), theme::kPrimary));
    theme::setButtonKind(datePicker_, theme::ButtonKind::Outlined);
    connect(datePicker_, &QPushButton::clicked, this, &DaySchedule::pickDate);
    flow->addWidget(datePicker_);
    next_ = new IconButton(QStringLiteral("chevron_right"), QStringLiteral("后一天"), navigation);
    next_->setObjectName(QStringLiteral("day-next"));
    connect(next_, &QToolButton::clicked, this, [this] { shiftDate(1); });
    flow->addWidget(next_);
    todayButton_ = new QPushButton(navigation);
    todayButton_->setObjectName(QStringLiteral("day-today"));
    todayButton_->setAutoDefault(false);
    theme::setButtonKind(todayButton_, theme::ButtonKind::Text);
    // Clears the picked date instead of storing today's, so that the panel keeps following the
    // clock: with a stored date it would stay on that day after midnight.
    connect(todayButton_, &QPushButton::clicked, this, [this] {
        filter_.pickedDate.reset();
        rebuild();
    });
    flow->addWidget(todayButton_);
    layout->addWidget(navigation);

    zoneLine_ = plainLabel(QString(), theme::TextRole::Hint, this, QStringLiteral("day-zone"));
    layout->addWidget(zoneLine_);
    zoneError_ = plainLabel(QString(), theme::TextRole::Error, this, QStringLiteral("day-zone-error"));
    layout->addWidget(zoneError_);
}

// Sets up the folded filter section. The filters work before it is ever opened, since derive reads
// filter_ and not the controls.
void DaySchedule::buildFilters(QVBoxLayout* layout)
{
    filters_ = new CollapsibleSection(QStringLiteral("筛选日程"), false, this);
    filters_->setObjectName(QStringLiteral("day-filters"));
    // Folded, the section is only its header: its controls are made when it first opens.
    filters_->setContentBuilder([this] {
        // The controls start in their own default state, so showFilters must follow to bring them
        // in line with filter_.
        buildFilterControls();
        showFilters();
    });
    layout->addWidget(filters_);
}

// Creates the filter controls when the section first opens. Each handler writes one part of
// filter_ and calls rebuild, which then shows the resulting state in the other controls.
void DaySchedule::buildFilterControls()
{
    QVBoxLayout* content = filters_->contentLayout();

    search_ = new SearchField(filters_->contentWidget());
    search_->setObjectName(QStringLiteral("day-search"));
    search_->setHint(QStringLiteral("搜索课程、考试、任务、个人安排或地点"));
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // showFilters sets this field during a rebuild without blocking its signals; the flag
        // keeps that from being taken for typing.
        if (rebuilding_)
            return;
        filter_.searchText = text;
        rebuild();
    });
    content->addWidget(search_);

    courseBox_ = new ElidedComboBox;
    content->addWidget(new FormField(QStringLiteral("日程课程筛选"), courseBox_, filters_->contentWidget()));
    connect(courseBox_, &ElidedComboBox::chosen, this, [this](const QString& key) {
        // The empty key is the option for all entries and is stored as no filter.
        filter_.courseFilter = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
        rebuild();
    });

    auto* chips = new QWidget(filters_->contentWidget());
    auto* flow = new FlowLayout(6, 6, chips);
    flow->setContentsMargins(0, 0, 0, 0);
    // Makes a chip bound to one bool of the filter through a pointer to member, so the handler is
    // written once. The lambda captures field by value, as it outlives this call.
    const auto toggleChip = [this, chips, flow](const QString& text, const QString& key, bool DayScheduleFilter::*field) {
        auto* chip = new Chip(text, Chip::Style::Filter, chips);
        chip->setObjectName(key);
        connect(chip, &Chip::toggled, this, [this, field](bool on) {
            filter_.*field = on;
            rebuild();
        });
        flow->addWidget(chip);
        return chip;
    };
    showCourses_ = toggleChip(QStringLiteral("课程"), QStringLiteral("show-courses"), &DayScheduleFilter::showCourses);
    showExams_ = toggleChip(QStringLiteral("考试"), QStringLiteral("show-exams"), &DayScheduleFilter::showExams);
    showTasks_ = toggleChip(QStringLiteral("任务"), QStringLiteral("show-tasks"), &DayScheduleFilter::showTasks);
    showPersonal_ = toggleChip(QStringLiteral("显示个人安排"), QStringLiteral("show-personal-schedules"),
                               &DayScheduleFilter::showPersonal);
    allCategories_ = new Chip(QStringLiteral("全部任务分类"), Chip::Style::Filter, chips);
    allCategories_->setObjectName(QStringLiteral("day-category-all"));
    // The new state is ignored, because this chip only ever means "no category restriction".
    // Pressing it while it is already on turns it off for a moment; the set is still empty, and
    // the rebuild checks it again.
    connect(allCategories_, &Chip::toggled, this, [this](bool) {
        filter_.taskCategories.clear();
        rebuild();
    });
    flow->addWidget(allCategories_);
    // The chosen categories form a set in which empty means all. Example: with only one category
    // on, turning it off empties the set, so tasks of each category show and the "all" chip
    // becomes checked.
    for (TaskCategory category : kTaskCategories) {
        auto* chip = new Chip(label(category), Chip::Style::Filter, chips);
        chip->setObjectName(QStringLiteral("day-category-") + name(category));
        connect(chip, &Chip::toggled, this, [this, category](bool on) {
            if (on)
                filter_.taskCategories.insert(category);
            else
                filter_.taskCategories.erase(category);
            rebuild();
        });
        flow->addWidget(chip);
        // Kept by category value, so that showFilters can find the chip for each category again.
        categoryChips_.insert(int(category), chip);
    }
    content->addWidget(chips);
    content->addWidget(plainLabel(QStringLiteral("任务分类可多选；取消最后一项后显示全部任务分类。"),
                                  theme::TextRole::Hint, filters_->contentWidget(), QStringLiteral("day-category-note")));

    // The same binding as toggleChip, for check boxes placed one below the other.
    const auto tick = [this](const QString& text, const QString& key, bool DayScheduleFilter::*field) {
        auto* box = new QCheckBox(text, filters_->contentWidget());
        box->setObjectName(key);
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
            filter_.*field = on;
            rebuild();
        });
        filters_->contentLayout()->addWidget(box, 0, Qt::AlignLeft);
        return box;
    };
    cancelledSessions_ = tick(QStringLiteral("显示已取消课次"), QStringLiteral("show-cancelled-sessions"),
                              &DayScheduleFilter::showCancelledSessions);
    cancelledTasks_ = tick(QStringLiteral("显示已取消任务"), QStringLiteral("show-cancelled-tasks"),
                           &DayScheduleFilter::showCancelledTasks);
    cancelledPersonal_ = tick(QStringLiteral("包括已取消个人安排"), QStringLiteral("include-cancelled-personal"),
                              &DayScheduleFilter::includeCancelledPersonal);
    content->addWidget(plainLabel(QStringLiteral("筛选只影响显示；时间重叠仍包含隐藏的有效课次、考试、任务和个人安排。"
                                                 "任务分类不筛选个人安排；按课程筛选时个人安排隐藏。仅有开始时间的任务不估算时长。"),
                                  theme::TextRole::Hint, filters_->contentWidget(), QStringLiteral("day-filter-note")));
    auto* reset = new QPushButton(QStringLiteral("重置日程筛选"), filters_->contentWidget());
    reset->setObjectName(QStringLiteral("reset-schedule-filters"));
    reset->setAutoDefault(false);
    theme::setButtonKind(reset, theme::ButtonKind::Outlined);
    connect(reset, &QPushButton::clicked, this, &DaySchedule::resetFilters);
    content->addWidget(reset, 0, Qt::AlignLeft);
}

// Creates the deadline section below the timeline. The heading, the empty note and the list always
// exist; showDeadlines decides which of them can be seen and gives the list its rows.
void DaySchedule::buildDeadlines(QVBoxLayout* layout)
{
    // The looks of the deadline cards are drawn by the planner's style (theme).
    deadlines_ = new QWidget(this);
    deadlines_->setObjectName(QStringLiteral("day-deadlines"));
    auto* column = new QVBoxLayout(deadlines_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(theme::divider(deadlines_));
    deadlineHeading_ =
        plainLabel(QString(), theme::TextRole::Subtitle, deadlines_, QStringLiteral("day-deadline-heading"));
    column->addWidget(deadlineHeading_);
    deadlineEmpty_ = plainLabel(QString(), theme::TextRole::Hint, deadlines_, QStringLiteral("day-deadline-empty"));
    deadlineEmpty_->setText(QStringLiteral("暂无截止事项"));
    column->addWidget(deadlineEmpty_);
    // On a scrolling page the rows are built as they come near its visible part, and ahead of
    // the keyboard focus moving through them.
    deadlineList_ =
        new DeadlineList([this](const DeadlineRow& row, QWidget* parent) { return makeDeadlineRow(row, parent); },
                         [this](QWidget* widget, const DeadlineRow& row) { showDeadlineRow(widget, row); }, deadlines_);
    deadlineList_->setObjectName(QStringLiteral("day-deadline-list"));
    deadlineList_->setHeading(deadlineHeading_);
    // The task list and more of the page follow the deadlines.
    deadlineList_->setKeepsViewInPlace(true);
    // Starts hidden because it has no rows yet; showDeadlines shows it with the first ones.
    deadlineList_->hide();
    column->addWidget(deadlineList_);
    layout->addWidget(deadlines_);
}

// Today's date in the zone of the display, which need not be the device's date. It reads zone_, so
// derive has to set that first. An unknown zone gives the UTC date.
QString DaySchedule::today() const
{
    const qint64 now = tasks_ ? tasks_->clock().now() : 0;
    return agendaclock::date(agendaclock::reading(now, zone_, tasks_->zone()));
}

// Computes everything the panel shows from filter_ and the controllers, in a fixed order:
// semester, zone, today, shown dates, courses, then the query. Later steps read members set by
// earlier ones. filter_ itself is never changed here: a choice that does not apply now is passed
// over, not erased.
void DaySchedule::derive()
{
    const qint64 now = tasks_->clock().now();
    // Rebuilt from the controller each time, without archived semesters, so an archived semester
    // can be neither picked nor chosen as the default.
    semesters_.clear();
    for (const Semester& semester : academic_->semesters()) {
        if (!semester.archivedAt())
            semesters_.append(semester);
    }
    selected_.reset();
    // The semester is chosen in three steps: the picked one if it is still in the list, else the
    // first whose dates contain today, else the first in the list. selected_ is therefore empty
    // only when the list is empty.
    if (filter_.pickedSemesterId) {
        for (const Semester& semester : semesters_) {
            if (semester.id() == *filter_.pickedSemesterId)
                selected_ = semester;
        }
    }
    if (!selected_) {
        for (const Semester& semester : semesters_) {
            if (isToday(semester, now)) {
                selected_ = semester;
                break;
            }
        }
    }
    if (!selected_ && !semesters_.isEmpty())
        selected_ = semesters_.first();
    // No semester means no zone, which the clock functions read as the device's zone.
    zone_ = selected_ ? std::optional<QString>(selected_->timezone()) : std::nullopt;
    zoneKnown_ = agendaclock::known(zone_);
    setShown(calendarButton_, selected_.has_value());

    // Kept for followClock, which compares it with the current date to notice a new day.
    lastToday_ = today();
    // Without a picked date the panel shows today, and so moves on with each rebuild after
    // midnight.
    shownDate_ = filter_.pickedDate.value_or(lastToday_);
    // The first day of the query. The week view begins at the Monday of the shown date, while
    // shownDate_ keeps the day itself: for a shown Thursday the anchor lies three days earlier.
    anchor_ = filter_.weekView ? ScheduleQuery::monday(shownDate_) : shownDate_;

    semesterCourses_.clear();
    // The course filter as it applies now. It stays empty, meaning all entries, if the filtered
    // course is archived or not in the selected semester; filter_ keeps the choice, so it takes
    // effect again if the course comes back.
    effectiveCourse_.reset();
    if (selected_) {
        for (const Course& course : academic_->courses()) {
            if (course.semesterId() == selected_->id() && !academic_->isArchived(course))
                semesterCourses_.append(course);
        }
    }
    if (filter_.courseFilter) {
        if (*filter_.courseFilter == kUnlinked)
            effectiveCourse_ = kUnlinked;
        for (const Course& course : semesterCourses_) {
            if (course.id() == *filter_.courseFilter)
                effectiveCourse_ = course.id();
        }
    }

    ScheduleQuery::DayRequest request;
    request.startDate = anchor_;
    request.dayCount = filter_.weekView ? 7 : 1;
    request.semesterId = selected_ ? std::optional<QString>(selected_->id()) : std::nullopt;
    // A zone this machine does not know is read as UTC: values are shown unconverted.
    request.zone = zoneKnown_ ? zone_ : std::optional<QString>(QStringLiteral("Etc/UTC"));
    request.categories = filter_.taskCategories;
    // The two forms of the filter exclude each other: "unlinked" is passed as a flag with no
    // course id, since it is not a real id. With no filter both stay off, because an empty
    // optional does not equal kUnlinked.
    request.courseId = effectiveCourse_ && *effectiveCourse_ != kUnlinked ? effectiveCourse_ : std::nullopt;
    request.unlinkedOnly = effectiveCourse_ == kUnlinked;
    request.query = filter_.searchText;
    request.showSessions = filter_.showCourses;
    request.showExams = filter_.showExams;
    request.showPersonal = filter_.showPersonal;
    request.showTasks = filter_.showTasks;
    request.includeCancelledCourses = filter_.showCancelledSessions;
    request.includeCancelledPersonalSchedules = filter_.includeCancelledPersonal;
    request.includeCancelledTasks = filter_.showCancelledTasks;
    // A query that throws leaves no days rather than those of the previous request, and the
    // rebuild goes on with an empty timeline and a deadline count of 0.
    try {
        days_ = ScheduleQuery::days(academic_->loadedSnapshot(), tasks_->tasks(), personal_->schedules(), request,
                                    tasks_->zone());
    } catch (const std::exception&) {
        days_.clear();
    }
}

// The single way to refresh the panel. derive has to run first, since the show methods and the
// timeline read the members it sets. Handlers should change filter_ and call this instead of
// touching widgets themselves.
void DaySchedule::rebuild()
{
    // A missing controller leaves the panel as it was last drawn. The flag makes a nested call
    // return at once, for instance when a widget updated below emits a signal whose handler calls
    // rebuild.
    if (!academic_ || !tasks_ || !personal_ || rebuilding_)
        return;
    rebuilding_ = true;
    derive();
    showTop();
    showFilters();
    // The same substitute as in derive's request, so that the timeline draws in the zone the days
    // were computed for.
    const std::optional<QString> drawnZone = zoneKnown_ ? zone_ : std::optional<QString>(QStringLiteral("Etc/UTC"));
    // The periods belong to the selected semester; with none the timeline gets an empty list.
    timeline_->setContent(days_, selected_ ? academic_->periods(selected_->id()) : QList<SemesterPeriod>(), drawnZone);
    showDeadlines();
    rebuilding_ = false;
}

// A cheap check meant to be called repeatedly: it rebuilds only when the date in the display zone
// differs from that of the last rebuild. A picked date stays shown, but the mark on today's header
// moves.
void DaySchedule::followClock()
{
    if (tasks_ && today() != lastToday_)
        rebuild();
}

// Writes the derived state into the title, semester choice, navigation, zone lines and messages.
// It changes neither filter_ nor the derived members.
void DaySchedule::showTop()
{
    const bool week = filter_.weekView;
    setText(title_, week ? QStringLiteral("周课表") : QStringLiteral("日课表"));
    // Set only when different, so a rebuild started by the switch itself does not set it a second
    // time.
    if (viewSwitch_->currentKey() != (week ? kWeek : kDay))
        viewSwitch_->setCurrentKey(week ? kWeek : kDay);

    setShown(semesterField_, selected_.has_value());
    QList<ChoiceOption> options;
    for (const Semester& semester : semesters_)
        options.append({semester.id(), semester.name(), QString(), QString()});
    {
        // Filling the box again and restoring its choice must not look like the user picking a
        // semester, since that handler clears the picked date and the course filter.
        const QSignalBlocker blocker(semesterBox_);
        semesterBox_->setOptions(options);
        if (selected_)
            semesterBox_->setCurrentKey(selected_->id());
    }
    // The name carries the selected semester's id and so changes with the selection; code that
    // looks the box up by name has to use the current id.
    semesterBox_->setObjectName(QStringLiteral("day-semester-") + (selected_ ? selected_->id() : QString()));

    previous_->setToolTipText(week ? QStringLiteral("上一周") : QStringLiteral("前一天"));
    next_->setToolTipText(week ? QStringLiteral("下一周") : QStringLiteral("后一天"));
    const qint64 shownDay = floorDays(AcademicValidation::parseDate(shownDate_).value_or(0));
    // The week label gives the first and last of seven days, hence the shift by 6 from the anchor.
    // The day label gives the date and its weekday.
    const QString dateLabel = week ? QString(anchor_ + QStringLiteral(" 至 ") + ScheduleQuery::shift(anchor_, 6))
                                   : QString(shownDate_ + QLatin1Char(' ') + agendaclock::weekday(isoWeekday(shownDay)));
    datePicker_->setText(dateLabel);
    datePicker_->setAccessibleName(dateLabel);
    todayButton_->setText(week ? QStringLiteral("回到本周") : QStringLiteral("回到今天"));
    todayButton_->setAccessibleName(todayButton_->text());
    setText(zoneLine_, QStringLiteral("显示时区：") + zone_.value_or(QStringLiteral("设备本地时区"))
                           + QStringLiteral("。课程和考试按所选学期；任务默认显示全部，个人安排默认隐藏。"));
    // Shown when the semester's zone is not known on this machine; times are then UTC readings.
    setShown(zoneError_, !zoneKnown_);
    setText(zoneError_, QStringLiteral("学校时区无效。"));

    const std::optional<QString> taskMessage = tasks_->message();
    setShown(taskMessage_, taskMessage.has_value());
    setText(taskMessage_, taskMessage.value_or(QString()));
    const std::optional<QString> personalMessage = personal_->message();
    setShown(personalRow_, personalMessage.has_value());
    setText(personalMessage_, personalMessage.value_or(QString()));
    personalRetry_->setEnabled(!personal_->busy());
}

// Brings the filter controls in line with filter_ and the derived courses. It is called by rebuild
// and once when the section is first opened.
void DaySchedule::showFilters()
{
    // The controls are created together, so the search field stands for all of them: while it is
    // null the section has not been opened and there is nothing to update.
    if (!search_)
        return;
    // Compared first, because setting the same text again would move the cursor while the user
    // types.
    if (search_->text() != filter_.searchText)
        search_->setText(filter_.searchText);
    // Two fixed choices come before the courses: the empty key for everything and kUnlinked for
    // tasks without a course. The chosen handler and derive interpret the same two keys.
    QList<ChoiceOption> courses{{QString(), QStringLiteral("全部日程"), QString(), QString()},
                                {kUnlinked, QStringLiteral("仅未关联课程的任务"), QString(), QString()}};
    for (const Course& course : semesterCourses_)
        courses.append({course.id(), course.name() + QStringLiteral(" · ") + course.code(), QString(), QString()});
    {
        // Replacing the options may change the current choice for a moment; blocked, this cannot
        // overwrite the user's course filter.
        const QSignalBlocker blocker(courseBox_);
        courseBox_->setOptions(courses);
        // Shows the filter in effect, not the stored one, so a course that does not apply here
        // appears as "all".
        courseBox_->setCurrentKey(effectiveCourse_.value_or(QString()));
    }
    courseBox_->setObjectName(QStringLiteral("schedule-course-") + effectiveCourse_.value_or(QString()));
    setChecked(showCourses_, filter_.showCourses);
    setChecked(showExams_, filter_.showExams);
    setChecked(showTasks_, filter_.showTasks);
    setChecked(showPersonal_, filter_.showPersonal);
    setChecked(allCategories_, filter_.taskCategories.empty());
    for (TaskCategory category : kTaskCategories)
        setChecked(categoryChips_.value(int(category)), filter_.taskCategories.count(category) > 0);
    setChecked(cancelledSessions_, filter_.showCancelledSessions);
    setChecked(cancelledTasks_, filter_.showCancelledTasks);
    setChecked(cancelledPersonal_, filter_.includeCancelledPersonal);
    // The option has no meaning while personal entries are hidden. It is disabled but keeps its
    // value for when they are shown again.
    cancelledPersonal_->setEnabled(filter_.showPersonal);
}

// Turns the tasks of the queried days into list rows. Example: a week with 2 tasks on one day and
// 1 on another counts 3 in the heading and gives 5 rows, two of them date headings; a day view
// with 2 tasks gives 2 rows.
void DaySchedule::showDeadlines()
{
    // With tasks switched off the whole section goes, heading and empty note included, rather than
    // claiming there are no deadlines.
    setShown(deadlines_, filter_.showTasks);
    qsizetype total = 0;
    for (const ScheduleDay& day : days_)
        total += day.tasks.size();
    setText(deadlineHeading_, QStringLiteral("截止事项 · ") + QString::number(total));
    setShown(deadlineEmpty_, total == 0);

    QList<DeadlineRow> rows;
    for (const ScheduleDay& day : days_) {
        if (day.tasks.isEmpty())
            continue;
        if (filter_.weekView)
            rows.append({QStringLiteral("day-deadline-date-") + day.date, day.date, std::nullopt});
        // The date is part of the key, so keys of different days cannot be mixed up even for the
        // same task id.
        for (const VeloTask& task : day.tasks)
            rows.append({QStringLiteral("deadline-") + day.date + QLatin1Char('-') + task.id(), day.date, task});
    }
    // Rows that stay keep their widgets, shown in their new state and place. An emptied list hides
    // once the focus of its last row has gone to the heading.
    const bool any = !rows.isEmpty();
    // The rows are moved away here, which is why their emptiness was read just before.
    deadlineList_->setRows(std::move(rows));
    setShown(deadlineList_, any);
}

// Makes the widget for a row: a plain label for a date heading, a DeadlineCard for a task. The
// list calls showDeadlineRow on it right afterwards, so only the connections and first names are
// set here.
QWidget* DaySchedule::makeDeadlineRow(const DeadlineRow& row, QWidget* parent)
{
    if (!row.task)
        return plainLabel(QString(), theme::TextRole::Hint, parent, row.key);
    auto* card = new DeadlineCard(row.date, row.task->id(), parent);
    // The handler takes card->task at the time of the click, not row.task, because the card may
    // show another deadline by then. It cannot run after the card is deleted, as its sender is a
    // child of the card.
    connect(card->title, &QPushButton::clicked, this, [this, card] { editTask(card->task); });
    connect(card->toggle, &QToolButton::clicked, this, [this, card] { toggleTask(card->task); });
    return card;
}

// Fills a row's widget, new or reused. The casts are unchecked and rely on the list handing a
// widget only to rows of the kind it was made for, which DeadlineList::rowKind tells it; changing
// the widget types means changing both.
void DaySchedule::showDeadlineRow(QWidget* widget, const DeadlineRow& row)
{
    if (!row.task) {
        auto* heading = static_cast<QLabel*>(widget);
        heading->setObjectName(row.key);
        setText(heading, row.date);
        return;
    }
    const VeloTask& task = *row.task;
    auto* card = static_cast<DeadlineCard*>(widget);
    card->setKey(row.date, task.id());
    QString courseLine;
    if (task.courseId()) {
        // A linked course that is not found leaves the line empty, and the card then hides it.
        if (const std::optional<Course> course = academic_->course(*task.courseId()))
            courseLine = academic_->courseLabel(*course);
    }
    const qint64 now = tasks_ ? tasks_->clock().now() : 0;
    // The due time is a clock reading without a date, since the row's day is given by the heading
    // or by the day view. It is read in the display zone, like the timeline's times.
    card->present(task, clockText(task.dueAt().value_or(0)) + QStringLiteral(" 截止"),
                  label(task.category()) + QStringLiteral(" · ") + label(task.status()), courseLine,
                  task.isOverdue(now), tasks_ && tasks_->busy());
}

// Builds the heading of one timeline day: weekday and date, and with a semester also the teaching
// week and up to two lines about calendar exceptions. It reads the derived members, so it must be
// called for days of the current selection. The timeline gets a new widget on each call, parented
// to the given one.
QWidget* DaySchedule::dayHeader(const ScheduleDay& day, QWidget* parent) const
{
    auto* header = new QFrame(parent);
    header->setObjectName(QStringLiteral("schedule-day-") + day.date);
    const bool isToday = day.date == today();
    // Filled from the palette: a style sheet of its own would make each header a style scope
    // polishing all its lines again.
    theme::setColour(header, QPalette::Window, isToday ? kTodayHeader : kOtherHeader);
    header->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(1);
    const qint64 dayNumber = floorDays(AcademicValidation::parseDate(day.date).value_or(0));
    // The body's look, semi-bold on today.
    auto* first = new WrapLabel(QString(), header);
    theme::setTextRole(first, theme::TextRole::Body, isToday ? std::optional(QFont::DemiBold) : std::nullopt);
    // mid(5) cuts the year from "YYYY-MM-DD" and leaves "MM-DD".
    first->setText(agendaclock::weekday(isoWeekday(dayNumber)) + QStringLiteral(" · ") + day.date.mid(5)
                   + (isToday ? QStringLiteral(" · 今天") : QString()));
    column->addWidget(first);
    if (selected_) {
        QList<CalendarException> records;
        // Only the selected semester's exceptions count; those of another one could cover the same
        // dates with a different rule.
        for (const CalendarException& record : academic_->calendarExceptions()) {
            if (record.semesterId() == selected_->id())
                records.append(record);
        }
        const qint64 week = CalendarEngine::week(*selected_, day.date, records);
        // Both tests are needed: the week number must lie in 1 to weekCount and the date within
        // the semester. With 18 weeks, a day computed as week 19 is not a teaching day even before
        // the end date, nor is a day of week 18 after it.
        const bool teaching = week >= 1 && week <= selected_->weekCount() && selected_->startDate() <= day.date
                              && day.date <= selected_->endDate();
        auto* weekLine = new QLabel(teaching ? QStringLiteral("第 %1 教学周").arg(week) : QStringLiteral("非教学周"), header);
        weekLine->setObjectName(QStringLiteral("schedule-week-") + day.date);
        QFont small = weekLine->font();
        small.setPixelSize(theme::scaled(11));
        weekLine->setFont(small);
        theme::setColour(weekLine, QPalette::WindowText, kMutedGreen);
        column->addWidget(weekLine);
        // A day can play two parts: it may have a record of its own, and its classes may have been
        // moved elsewhere. Example: a record with actual date Saturday and source date Friday
        // makes Saturday say it uses Friday's timetable, and Friday say its classes moved to
        // Saturday.
        const CalendarException* own = nullptr;
        const CalendarException* movedFrom = nullptr;
        for (const CalendarException& record : records) {
            // The first matching record wins for each part; later ones for the same date are not
            // shown.
            if (!own && record.actualDate() == day.date)
                own = &record;
            // A record without a source date never matches, as an empty optional is not equal to a
            // date.
            if (!movedFrom && record.sourceDate() == day.date)
                movedFrom = &record;
        }
        if (own) {
            QString text = label(own->effect());
            // The source is mentioned only for records that take over another day's timetable.
            if (own->sourceDate())
                text += QStringLiteral("：使用 ") + *own->sourceDate() + QStringLiteral(" 的课表");
            if (!own->label().isEmpty())
                text += QStringLiteral(" · ") + own->label();
            auto* line =
                plainLabel(QString(), theme::TextRole::Hint, header, QStringLiteral("schedule-record-") + day.date);
            line->setText(text);
            column->addWidget(line);
        }
        if (movedFrom) {
            auto* line =
                plainLabel(QString(), theme::TextRole::Hint, header, QStringLiteral("schedule-moved-") + day.date);
            line->setText(QStringLiteral("本日的课已移动至 ") + movedFrom->actualDate() + QStringLiteral("。"));
            column->addWidget(line);
        }
    }
    // Keeps the lines at the top when the header is made taller than its text.
    column->addStretch(1);
    return header;
}

// Clock reading of an instant in the display zone, used for deadlines. It goes through the same
// functions as timeLabel, so both agree for an unknown zone too.
QString DaySchedule::clockText(qint64 instant) const
{
    return agendaclock::clock(agendaclock::reading(instant, zone_, tasks_->zone()));
}

// Time text of an entry as seen from one day. A date is put before an end that falls on another
// day. Example: 23:00 to 01:00 reads "23:00–<next date> 01:00" on the first day and "<previous
// date> 23:00–01:00" on the second.
QString DaySchedule::timeLabel(const ScheduleEntry& entry, const QString& date) const
{
    const ZonedReading start = agendaclock::reading(entry.start(), zone_, tasks_->zone());
    // Without an end only the start is given, marked as a starting moment; no duration is made up.
    if (!entry.end())
        return agendaclock::clock(start) + QStringLiteral(" · 开始时刻");
    const ZonedReading end = agendaclock::reading(*entry.end(), zone_, tasks_->zone());
    const auto prefix = [&date](const ZonedReading& reading) {
        const QString day = agendaclock::date(reading);
        return day == date ? QString() : day + QLatin1Char(' ');
    };
    return prefix(start) + agendaclock::clock(start) + QStringLiteral("–") + prefix(end) + agendaclock::clock(end);
}

namespace {

// Waits for the entry dialog and passes its action to the callback. The panel may be deleted
// during the wait, hence the guarded pointers, and the parameters are taken by value so that they
// live in the coroutine's frame.
QCoro::Task<> runEntryDialog(QPointer<DaySchedule> self, QPointer<AgendaEntryDialog> dialog,
                             std::function<void(AgendaEntryDialog::Action, const ScheduleEntry&)> then)
{
    // Copied before the wait, while the dialog that holds the entry still exists.
    const ScheduleEntry entry = dialog->entry();
    // Placed by the window, closed with the panel (a section switch hides it).
    auto opening = openDialog(dialog, self);
    const int result = co_await opening;
    // Closing without an action rejects the dialog, so nothing follows. The test of self comes
    // first, because the next step reads a property of the panel.
    if (!self || result != QDialog::Accepted)
        co_return;
    // The dialog is gone by now (deleted later): its action was read in finish.
    then(AgendaEntryDialog::Action(self->property("entryAction").toInt()), entry);
}

} // namespace

// Opens the dialog for an entry clicked in the timeline and carries out the chosen action
// afterwards. The action travels in three steps: finish stores it in the dialog, the finished
// handler copies it to the panel's "entryAction" property, and runEntryDialog reads it there once
// the wait is over.
void DaySchedule::showEntry(const ScheduleEntry& entry, const ScheduleDay& day)
{
    auto* dialog = new AgendaEntryDialog(entry, day, zone_, timeLabel(entry, day.date), academic_, tasks_, personal_,
                                         window());
    // The action is kept on the panel when the dialog closes, since the dialog is deleted then.
    connect(dialog, &QDialog::finished, this, [this, dialog] { setProperty("entryAction", int(dialog->action())); });
    const QPointer<DaySchedule> self(this);
    // Started after the finished handler is connected, so the property is already written when the
    // coroutine goes on. The callback tests the entry's kind again along with the action, since
    // the accessors return null for the other kinds.
    startDetached(runEntryDialog(self, dialog,
                                 [self](AgendaEntryDialog::Action action, const ScheduleEntry& shown) {
                                     if (self && action == AgendaEntryDialog::Action::editSchedule &&
                                         shown.personal())
                                         self->editSchedule(shown.personal()->id());
                                     if (self && action == AgendaEntryDialog::Action::sessionLearning &&
                                         shown.session())
                                         self->openSessionLearning(shown.session()->id());
                                     if (self && action == AgendaEntryDialog::Action::openCourse)
                                         self->openCourse(shown.session() ? shown.session()->courseId()
                                                          : shown.exam()  ? shown.exam()->courseId()
                                                                          : QString());
                                     if (self && (action == AgendaEntryDialog::Action::editSession ||
                                                  action == AgendaEntryDialog::Action::editExam))
                                         self->editCourseEntry(shown);
                                     if (!self || !shown.task())
                                         return;
                                     if (action == AgendaEntryDialog::Action::editTask)
                                         self->editTask(*shown.task());
                                     else if (action == AgendaEntryDialog::Action::toggleTask)
                                         self->toggleTask(*shown.task());
                                 }),
                  "agenda entry dialog");
}

// Pushes the course page onto the page stack that holds this panel. The course is looked up again
// because it may have gone while the dialog was open; without a stack or course nothing happens.
void DaySchedule::openCourse(const QString& courseId)
{
    PageStack* stack = PageStack::of(this);
    if (!stack || !academic_ || !tasks_ || !personal_ || !academic_->course(courseId))
        return;
    stack->push(new CourseDetail(courseId, *academic_, *tasks_, *personal_));
}

void DaySchedule::openSessionLearning(const QString& sessionId)
{
    PageStack* stack = PageStack::of(this);
    if (!stack || !academic_ || !tasks_)
        return;
    stack->push(new SessionLearningScreen(*academic_, sessionId, *tasks_));
}

// The calendar belongs to a semester, so this needs a selection; derive hides its button when
// there is none.
void DaySchedule::openCalendar()
{
    PageStack* stack = PageStack::of(this);
    if (!stack || !academic_ || !selected_)
        return;
    stack->push(new CalendarScreen(*academic_, selected_->id()));
}

void DaySchedule::editTask(const VeloTask& task)
{
    // Tested again although the buttons are disabled while busy: the entry dialog reads that state
    // only at opening, so a choice made in it can arrive while another write is running.
    if (!tasks_ || tasks_->busy())
        return;
    auto editing = TaskEditor::edit(this, *tasks_, {.existing = task, .academic = academic_.data()});
    startDetached(std::move(editing), "agenda task editor");
}

void DaySchedule::editSchedule(const QString& scheduleId)
{
    if (!personal_ || !academic_ || !tasks_ || personal_->busy())
        return;
    auto editing = editPersonalSchedule(this, *personal_, *academic_, *tasks_, scheduleId);
    startDetached(std::move(editing), "agenda personal schedule editor");
}

// Opens the editor for a session or an exam. The session editor needs only the academic
// controller, the exam editor all three; if one is missing, nothing opens.
void DaySchedule::editCourseEntry(const ScheduleEntry& entry)
{
    if (!academic_ || academic_->busy())
        return;
    if (const CourseSession* session = entry.session()) {
        auto editing = SessionEditor::edit(this, *academic_, *session);
        startDetached(std::move(editing), "agenda session editor");
    } else if (const Exam* exam = entry.exam(); exam && tasks_ && personal_) {
        auto editing = ExamEditor::edit(this, *academic_, *tasks_, *personal_, exam->courseId(), *exam);
        startDetached(std::move(editing), "agenda exam editor");
    }
}

void DaySchedule::toggleTask(const VeloTask& task)
{
    if (!tasks_)
        return;
    // A refusal shows as the task controller's message at the top of the panel.
    auto toggling = tasks_->toggle(task);
    startDetached(std::move(toggling), "agenda task toggle");
}

namespace {

// Lets the user pick a date and hands it over as "YYYY-MM-DD", the form in which the filter and
// the day comparisons hold dates. The shown date is taken by value because it is needed inside a
// coroutine that outlives the caller's statement.
QCoro::Task<> pickShownDate(QPointer<DaySchedule> self, QString shown, std::function<void(QString)> apply)
{
    const QDate proposal = QDate::fromString(shown, Qt::ISODate);
    auto picking = DatePickerDialog::pick(self, QStringLiteral("选择日期"), proposal, QDate(1900, 1, 1),
                                          QDate(2200, 1, 1), self->findChild<QWidget*>(QStringLiteral("day-picker")));
    const std::optional<QDate> picked = co_await picking;
    // The result is dropped if the panel was deleted or hidden during the wait, or if no date was
    // picked.
    if (!self || !self->isVisible() || !picked)
        co_return;
    apply(picked->toString(Qt::ISODate));
}

} // namespace

void DaySchedule::pickDate()
{
    const QPointer<DaySchedule> self(this);
    startDetached(pickShownDate(self, shownDate_,
                                [self](const QString& date) {
                                    if (!self)
                                        return;
                                    // Stored as a picked date, even if it is today's: the panel
                                    // then stays on it until the today button or a new semester
                                    // clears it.
                                    self->filter_.pickedDate = date;
                                    self->rebuild();
                                }),
                  "agenda date picker");
}

// Moves by one day or one week from the shown date, not from the Monday in the anchor. In the week
// view a shown Thursday thus becomes the Thursday 7 days on, and returning to the day view lands
// on that weekday.
void DaySchedule::shiftDate(int direction)
{
    filter_.pickedDate = ScheduleQuery::shift(shownDate_, direction * (filter_.weekView ? 7 : 1));
    rebuild();
}

// Puts the filter section's settings back to the defaults of a fresh DayScheduleFilter. The view,
// the picked semester and the picked date are navigation and stay, which is why filter_ is not
// simply replaced. A new field of the filter section has to be added here too.
void DaySchedule::resetFilters()
{
    const DayScheduleFilter fresh;
    filter_.courseFilter.reset();
    filter_.taskCategories.clear();
    filter_.showCourses = fresh.showCourses;
    filter_.showExams = fresh.showExams;
    filter_.showTasks = fresh.showTasks;
    filter_.showPersonal = fresh.showPersonal;
    filter_.showCancelledSessions = fresh.showCancelledSessions;
    filter_.showCancelledTasks = fresh.showCancelledTasks;
    filter_.includeCancelledPersonal = fresh.includeCancelledPersonal;
    filter_.searchText.clear();
    rebuild();
}

} // namespace velorin
