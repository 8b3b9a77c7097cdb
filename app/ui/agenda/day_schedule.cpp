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
#include "ui/shell/page_stack.h"
#include "ui/shell/theme.h"
#include "ui/tasks/task_editor.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/collapsible_section.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/search_field.h"
#include "ui/widgets/segmented_switch.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/wrap_button.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace velorin {

namespace {

const QString kUnlinked = QStringLiteral("unlinked");
const QString kDay = QStringLiteral("day");
const QString kWeek = QStringLiteral("week");
const QColor kOverdue{0xAA, 0x55, 0x33};
// Deadline rows are built down to this far below the visible part of the page, and this many at
// least; a row not built yet counts as this high (a card and the spacing below it).
constexpr int kDeadlineOverscan = 600;
constexpr int kDeadlineFirstRows = 12;
constexpr int kDeadlineRowEstimate = 140;
const QColor kMutedGreen{0x62, 0x77, 0x6D};
const QColor kTodayHeader{0xE5, 0xF2, 0xEA};
const QColor kOtherHeader{0xF8, 0xFA, 0xF8};

void setText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

void setChecked(QAbstractButton* button, bool checked)
{
    if (button->isChecked() != checked) {
        const QSignalBlocker blocker(button);
        button->setChecked(checked);
    }
}

bool isToday(const Semester& semester, qint64 now)
{
    const std::optional<ZonedReading> reading = SchoolTime::tryLocal(now, semester.timezone());
    if (!reading)
        return false;
    const QString today = agendaclock::date(*reading);
    return semester.startDate() <= today && today <= semester.endDate();
}

} // namespace

// One deadline of the list, reused across rebuilds while its task and day are shown.
class DeadlineCard : public QFrame {
public:
    DeadlineCard(const QString& date, const QString& taskId, QWidget* parent) : QFrame(parent)
    {
        const QString suffix = date + QLatin1Char('-') + taskId;
        setObjectName(QStringLiteral("deadline-") + suffix);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 6, 8);
        row->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        due = plainLabel(QString(), theme::TextRole::Subtitle, this, QStringLiteral("deadline-due-") + suffix);
        title = new WrapButton(QString(), this);
        title->setObjectName(QStringLiteral("deadline-title-") + suffix);
        title->setAutoDefault(false);
        title->setProperty("compact", true);
        title->setProperty("deadlineTitle", true);
        theme::setButtonKind(title, theme::ButtonKind::Text);
        labels = plainLabel(QString(), theme::TextRole::Hint, this, QStringLiteral("deadline-labels-") + suffix);
        course = plainLabel(QString(), theme::TextRole::Hint, this, QStringLiteral("deadline-course-") + suffix);
        overdue = new QLabel(QStringLiteral("已逾期"), this);
        overdue->setObjectName(QStringLiteral("deadline-overdue-") + suffix);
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
        toggle->setObjectName(QStringLiteral("deadline-complete-") + suffix);
        row->addWidget(toggle, 0, Qt::AlignTop);
    }

    void present(const VeloTask& shown, const QString& dueText, const QString& labelLine, const QString& courseLine,
              bool isOverdue, bool busy)
    {
        task = shown;
        setText(due, dueText);
        if (title->text() != shown.title()) {
            title->setText(shown.title());
            title->setAccessibleName(shown.title());
        }
        title->setEnabled(!busy);
        setText(labels, labelLine);
        setText(course, courseLine);
        course->setVisible(!courseLine.isEmpty());
        overdue->setVisible(isOverdue);
        const bool cancelled = shown.status() == TaskStatus::cancelled;
        const QString icon = cancelled ? QStringLiteral("undo") : QStringLiteral("radio_button_unchecked");
        if (toggle->iconName() != icon)
            toggle->setIconName(icon, cancelled ? theme::kOnSurfaceVariant : theme::kTaskOpen);
        toggle->setToolTipText(cancelled ? QStringLiteral("恢复为待办") : QStringLiteral("标记完成"));
        toggle->setEnabled(!busy);
        const QString look = cancelled ? QStringLiteral("cancelled") : QStringLiteral("open");
        if (property("deadline").toString() != look) {
            setProperty("deadline", look);
            // A card not shown yet takes its look when it is polished on showing.
            if (testAttribute(Qt::WA_WState_Polished)) {
                style()->unpolish(this);
                style()->polish(this);
                update();
            }
        }
    }

    VeloTask task{QString(), QString(), QString(), TaskCategory::study, TaskStatus::todo, std::nullopt, std::nullopt,
                  std::nullopt, 0, 0, std::nullopt, std::nullopt, std::nullopt, 0};
    QLabel* due;
    WrapButton* title;
    QLabel* labels;
    QLabel* course;
    QLabel* overdue;
    IconButton* toggle;
};

DaySchedule::DaySchedule(AcademicController& academic, TaskController& tasks, PersonalScheduleController& personal,
                         QWidget* parent)
    : QFrame(parent), academic_(&academic), tasks_(&tasks), personal_(&personal)
{
    setObjectName(QStringLiteral("day-schedule"));
    setProperty("card", true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(10);
    buildTop(layout);
    buildFilters(layout);
    taskMessage_ = plainLabel(QString(), theme::TextRole::Error, this, QStringLiteral("day-task-message"));
    layout->addWidget(taskMessage_);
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
    connect(personalRetry_, &QPushButton::clicked, this, [this] {
        if (personal_)
            personal_->load();
    });
    personalLine->addWidget(personalRetry_);
    layout->addWidget(personalRow_);

    const QPointer<DaySchedule> self(this);
    timeline_ = new ScheduleTimeline(
        tasks.zone(), [self](const ScheduleDay& day) { return self ? self->dayHeader(day) : nullptr; },
        [self](const ScheduleEntry& entry, const ScheduleDay& day) {
            if (self)
                self->showEntry(entry, day);
        },
        [self](const ScheduleEntry& entry, const QString& date) { return self ? self->timeLabel(entry, date) : QString(); },
        this);
    layout->addWidget(timeline_);
    buildDeadlines(layout);

    connect(&academic, &AcademicController::changed, this, &DaySchedule::rebuild);
    connect(&tasks, &TaskController::changed, this, &DaySchedule::rebuild);
    connect(&personal, &PersonalScheduleController::changed, this, &DaySchedule::rebuild);
    rebuild();
}

DaySchedule::~DaySchedule() = default;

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
        if (personal_ && academic_ && tasks_)
            openPersonalSchedules(this, *personal_, *academic_, *tasks_, zone_.value_or(QStringLiteral("Asia/Shanghai")));
    });
    titleFlow->addWidget(personalButton);
    layout->addWidget(titleRow);

    semesterBox_ = new ElidedComboBox;
    semesterField_ = new FormField(QStringLiteral("课表学期"), semesterBox_, this);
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
    connect(previous_, &QToolButton::clicked, this, [this] { shiftDate(-1); });
    flow->addWidget(previous_);
    datePicker_ = new QPushButton(navigation);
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

void DaySchedule::buildFilters(QVBoxLayout* layout)
{
    filters_ = new CollapsibleSection(QStringLiteral("筛选日程"), false, this);
    filters_->setObjectName(QStringLiteral("day-filters"));
    QVBoxLayout* content = filters_->contentLayout();

    search_ = new SearchField(filters_->contentWidget());
    search_->setObjectName(QStringLiteral("day-search"));
    search_->setHint(QStringLiteral("搜索课程、考试、任务、个人安排或地点"));
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (rebuilding_)
            return;
        filter_.searchText = text;
        rebuild();
    });
    content->addWidget(search_);

    courseBox_ = new ElidedComboBox;
    content->addWidget(new FormField(QStringLiteral("日程课程筛选"), courseBox_, filters_->contentWidget()));
    connect(courseBox_, &ElidedComboBox::chosen, this, [this](const QString& key) {
        filter_.courseFilter = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
        rebuild();
    });

    auto* chips = new QWidget(filters_->contentWidget());
    auto* flow = new FlowLayout(6, 6, chips);
    flow->setContentsMargins(0, 0, 0, 0);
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
    connect(allCategories_, &Chip::toggled, this, [this](bool) {
        filter_.taskCategories.clear();
        rebuild();
    });
    flow->addWidget(allCategories_);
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
        categoryChips_.insert(int(category), chip);
    }
    content->addWidget(chips);
    content->addWidget(plainLabel(QStringLiteral("任务分类可多选；取消最后一项后显示全部任务分类。"),
                                  theme::TextRole::Hint, filters_->contentWidget(), QStringLiteral("day-category-note")));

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
    layout->addWidget(filters_);
}

void DaySchedule::buildDeadlines(QVBoxLayout* layout)
{
    deadlines_ = new QWidget(this);
    deadlines_->setObjectName(QStringLiteral("day-deadlines"));
    // The looks of the deadline cards, read once for all of them (a sheet of each card's own would
    // be read again for every card).
    deadlines_->setStyleSheet(
        QStringLiteral("QFrame[deadline=\"open\"] { background: #F1F6ED; border-radius: 12px; }\n"
                       "QFrame[deadline=\"cancelled\"] { background: #F1F1F1; border-radius: 12px; }\n"
                       "QPushButton[deadlineTitle=\"true\"] { text-align: left; padding-left: 0; }\n"
                       "QLabel[deadlineOverdue=\"true\"] { color: %1; }")
            .arg(kOverdue.name()));
    auto* column = new QVBoxLayout(deadlines_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(theme::divider(deadlines_));
    deadlineHeading_ =
        plainLabel(QString(), theme::TextRole::Subtitle, deadlines_, QStringLiteral("day-deadline-heading"));
    column->addWidget(deadlineHeading_);
    deadlineFocus_.setFocusWhenEmpty([this] { return deadlineHeading_; });
    deadlineEmpty_ = plainLabel(QString(), theme::TextRole::Hint, deadlines_, QStringLiteral("day-deadline-empty"));
    deadlineEmpty_->setText(QStringLiteral("暂无截止事项"));
    column->addWidget(deadlineEmpty_);
    deadlineList_ = new QVBoxLayout;
    deadlineList_->setSpacing(8);
    column->addLayout(deadlineList_);
    deadlineRest_ = new QWidget(deadlines_);
    deadlineRest_->setObjectName(QStringLiteral("day-deadline-rest"));
    deadlineRest_->hide();
    deadlineRest_->installEventFilter(this);
    column->addWidget(deadlineRest_);
    layout->addWidget(deadlines_);

    // On a scrolling page the rows are built as they come near the visible part, and ahead of
    // the keyboard focus moving down through them.
    for (QWidget* above = parentWidget(); above; above = above->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(above);
        if (area && area->widget() && area->widget()->isAncestorOf(this)) {
            page_ = area;
            break;
        }
    }
    if (page_) {
        connect(page_->verticalScrollBar(), &QScrollBar::valueChanged, this, &DaySchedule::growDeadlines);
        page_->viewport()->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (!now || deadlineBuilt_ >= deadlineQueue_.size() || !deadlines_->isAncestorOf(now))
                return;
            const int index = deadlineList_->indexOf(now->parentWidget() == deadlines_ ? now : now->parentWidget());
            if (index >= deadlineBuilt_ - 3)
                buildDeadlineRows(deadlineBuilt_ + kDeadlineFirstRows);
        });
    }
}

QString DaySchedule::today() const
{
    const qint64 now = tasks_ ? tasks_->clock().now() : 0;
    return agendaclock::date(agendaclock::reading(now, zone_, tasks_->zone()));
}

void DaySchedule::derive()
{
    const qint64 now = tasks_->clock().now();
    semesters_.clear();
    for (const Semester& semester : academic_->semesters()) {
        if (!semester.archivedAt())
            semesters_.append(semester);
    }
    selected_.reset();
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
    zone_ = selected_ ? std::optional<QString>(selected_->timezone()) : std::nullopt;
    zoneKnown_ = agendaclock::known(zone_);
    calendarButton_->setVisible(selected_.has_value());

    lastToday_ = today();
    shownDate_ = filter_.pickedDate.value_or(lastToday_);
    anchor_ = filter_.weekView ? ScheduleQuery::monday(shownDate_) : shownDate_;

    semesterCourses_.clear();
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
    try {
        days_ = ScheduleQuery::days(academic_->loadedSnapshot(), tasks_->tasks(), personal_->schedules(), request,
                                    tasks_->zone());
    } catch (const std::exception&) {
        days_.clear();
    }
}

void DaySchedule::rebuild()
{
    if (!academic_ || !tasks_ || !personal_ || rebuilding_)
        return;
    rebuilding_ = true;
    derive();
    showTop();
    showFilters();
    const std::optional<QString> drawnZone = zoneKnown_ ? zone_ : std::optional<QString>(QStringLiteral("Etc/UTC"));
    timeline_->setContent(days_, selected_ ? academic_->periods(selected_->id()) : QList<SemesterPeriod>(), drawnZone);
    showDeadlines();
    rebuilding_ = false;
}

void DaySchedule::followClock()
{
    if (tasks_ && today() != lastToday_)
        rebuild();
}

void DaySchedule::showTop()
{
    const bool week = filter_.weekView;
    setText(title_, week ? QStringLiteral("周课表") : QStringLiteral("日课表"));
    if (viewSwitch_->currentKey() != (week ? kWeek : kDay))
        viewSwitch_->setCurrentKey(week ? kWeek : kDay);

    semesterField_->setVisible(selected_.has_value());
    QList<ChoiceOption> options;
    for (const Semester& semester : semesters_)
        options.append({semester.id(), semester.name(), QString(), QString()});
    {
        const QSignalBlocker blocker(semesterBox_);
        semesterBox_->setOptions(options);
        if (selected_)
            semesterBox_->setCurrentKey(selected_->id());
    }
    semesterBox_->setObjectName(QStringLiteral("day-semester-") + (selected_ ? selected_->id() : QString()));

    previous_->setToolTipText(week ? QStringLiteral("上一周") : QStringLiteral("前一天"));
    next_->setToolTipText(week ? QStringLiteral("下一周") : QStringLiteral("后一天"));
    const qint64 shownDay = floorDays(AcademicValidation::parseDate(shownDate_).value_or(0));
    const QString dateLabel = week ? QString(anchor_ + QStringLiteral(" 至 ") + ScheduleQuery::shift(anchor_, 6))
                                   : QString(shownDate_ + QLatin1Char(' ') + agendaclock::weekday(isoWeekday(shownDay)));
    datePicker_->setText(dateLabel);
    datePicker_->setAccessibleName(dateLabel);
    todayButton_->setText(week ? QStringLiteral("回到本周") : QStringLiteral("回到今天"));
    todayButton_->setAccessibleName(todayButton_->text());
    setText(zoneLine_, QStringLiteral("显示时区：") + zone_.value_or(QStringLiteral("设备本地时区"))
                           + QStringLiteral("。课程和考试按所选学期；任务默认显示全部，个人安排默认隐藏。"));
    zoneError_->setVisible(!zoneKnown_);
    setText(zoneError_, QStringLiteral("学校时区无效。"));

    const std::optional<QString> taskMessage = tasks_->message();
    taskMessage_->setVisible(taskMessage.has_value());
    setText(taskMessage_, taskMessage.value_or(QString()));
    const std::optional<QString> personalMessage = personal_->message();
    personalRow_->setVisible(personalMessage.has_value());
    setText(personalMessage_, personalMessage.value_or(QString()));
    personalRetry_->setEnabled(!personal_->busy());
}

void DaySchedule::showFilters()
{
    if (search_->text() != filter_.searchText)
        search_->setText(filter_.searchText);
    QList<ChoiceOption> courses{{QString(), QStringLiteral("全部日程"), QString(), QString()},
                                {kUnlinked, QStringLiteral("仅未关联课程的任务"), QString(), QString()}};
    for (const Course& course : semesterCourses_)
        courses.append({course.id(), course.name() + QStringLiteral(" · ") + course.code(), QString(), QString()});
    {
        const QSignalBlocker blocker(courseBox_);
        courseBox_->setOptions(courses);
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
    cancelledPersonal_->setEnabled(filter_.showPersonal);
}

void DaySchedule::showDeadlines()
{
    // The row with the focus, whose task may leave with this rebuild.
    deadlineFocus_.note(deadlineRows_, [this] { return deadlineTaskKeys(); });
    deadlines_->setVisible(filter_.showTasks);
    qsizetype total = 0;
    for (const ScheduleDay& day : days_)
        total += day.tasks.size();
    setText(deadlineHeading_, QStringLiteral("截止事项 · ") + QString::number(total));
    deadlineEmpty_->setVisible(total == 0);

    deadlineQueue_.clear();
    for (const ScheduleDay& day : days_) {
        if (day.tasks.isEmpty())
            continue;
        if (filter_.weekView)
            deadlineQueue_.append({QStringLiteral("day-deadline-date-") + day.date, day.date, std::nullopt});
        for (const VeloTask& task : day.tasks)
            deadlineQueue_.append(
                {QStringLiteral("deadline-") + day.date + QLatin1Char('-') + task.id(), day.date, task});
    }
    // Rows built before stay built (shown in their new state and place).
    buildDeadlineRows(page_ ? std::max(deadlineBuilt_, kDeadlineFirstRows) : int(deadlineQueue_.size()));
    growDeadlines();
    if (!deadlineFocus_.noted().isEmpty())
        deadlineFocus_.passOn(deadlineTaskKeys(), [this](const QString& key) { return deadlineRow(key); });
    deadlineFocus_.settle();
}

QStringList DaySchedule::deadlineTaskKeys() const
{
    QStringList keys;
    for (const DeadlineRow& entry : deadlineQueue_) {
        if (entry.task)
            keys.append(entry.key);
    }
    return keys;
}

QWidget* DaySchedule::deadlineRow(const QString& key)
{
    const auto at = std::find_if(deadlineQueue_.cbegin(), deadlineQueue_.cend(),
                                 [&key](const DeadlineRow& entry) { return entry.key == key; });
    if (at == deadlineQueue_.cend())
        return nullptr;
    const int index = int(at - deadlineQueue_.cbegin());
    if (index >= deadlineBuilt_)
        buildDeadlineRows(index + 1);
    return deadlineRows_.value(key);
}

void DaySchedule::buildDeadlineRows(int count)
{
    count = std::min(count, int(deadlineQueue_.size()));
    const qint64 now = tasks_ ? tasks_->clock().now() : 0;
    const bool busy = tasks_ && tasks_->busy();
    QHash<QString, QWidget*> kept;
    int position = 0;
    const auto place = [this, &position](QWidget* widget) {
        const int index = deadlineList_->indexOf(widget);
        if (index != position) {
            if (index >= 0)
                deadlineList_->removeWidget(widget);
            deadlineList_->insertWidget(position, widget);
        }
        widget->show();
        ++position;
    };
    for (int row = 0; row < count; ++row) {
        const DeadlineRow& entry = deadlineQueue_.at(row);
        if (!entry.task) {
            QWidget* heading = deadlineRows_.take(entry.key);
            if (!heading) {
                auto* label = plainLabel(QString(), theme::TextRole::Hint, deadlines_, entry.key);
                label->setText(entry.date);
                heading = label;
            }
            kept.insert(entry.key, heading);
            place(heading);
            continue;
        }
        const VeloTask& task = *entry.task;
        auto* card = static_cast<DeadlineCard*>(deadlineRows_.take(entry.key));
        if (!card) {
            card = new DeadlineCard(entry.date, task.id(), deadlines_);
            connect(card->title, &QPushButton::clicked, this, [this, card] { editTask(card->task); });
            connect(card->toggle, &QToolButton::clicked, this, [this, card] { toggleTask(card->task); });
        }
        QString courseLine;
        if (task.courseId()) {
            if (const std::optional<Course> course = academic_->course(*task.courseId()))
                courseLine = academic_->courseLabel(*course);
        }
        card->present(task, clockText(task.dueAt().value_or(0)) + QStringLiteral(" 截止"),
                      label(task.category()) + QStringLiteral(" · ") + label(task.status()), courseLine,
                      task.isOverdue(now), busy);
        kept.insert(entry.key, card);
        place(card);
    }
    // Rows of tasks no longer shown go; the rest were reused in place.
    for (QWidget* stale : std::as_const(deadlineRows_)) {
        deadlineList_->removeWidget(stale);
        stale->deleteLater();
    }
    deadlineRows_ = std::move(kept);
    deadlineBuilt_ = count;

    const int rest = int(deadlineQueue_.size()) - count;
    deadlineRest_->setFixedHeight(std::max(0, rest * kDeadlineRowEstimate - deadlineList_->spacing()));
    deadlineRest_->setVisible(rest > 0);
}

bool DaySchedule::eventFilter(QObject* watched, QEvent* event)
{
    // The stand-in moved (the page above it changed) or the visible part changed size: look again
    // once the layout has settled.
    const bool moved = watched == deadlineRest_ && (event->type() == QEvent::Move || event->type() == QEvent::Show);
    const bool resized = page_ && watched == page_->viewport() && event->type() == QEvent::Resize;
    if ((moved || resized) && !growPending_) {
        growPending_ = true;
        QMetaObject::invokeMethod(this, &DaySchedule::growDeadlines, Qt::QueuedConnection);
    }
    return QFrame::eventFilter(watched, event);
}

void DaySchedule::growDeadlines()
{
    growPending_ = false;
    if (deadlineBuilt_ >= deadlineQueue_.size())
        return;
    if (!page_) {
        buildDeadlineRows(int(deadlineQueue_.size()));
        return;
    }
    if (!deadlineRest_->isVisible())
        return;
    // How far the rows not built yet start below the bottom of the visible part.
    QWidget* viewport = page_->viewport();
    const int top = deadlineRest_->mapTo(viewport, QPoint(0, 0)).y();
    const int room = viewport->height() + kDeadlineOverscan - top;
    if (room <= 0)
        return;
    buildDeadlineRows(deadlineBuilt_ + room / kDeadlineRowEstimate + 1);
}

QWidget* DaySchedule::dayHeader(const ScheduleDay& day) const
{
    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("schedule-day-") + day.date);
    const bool isToday = day.date == today();
    header->setStyleSheet(QStringLiteral("#%1 { background: %2; }")
                              .arg(header->objectName(), (isToday ? kTodayHeader : kOtherHeader).name()));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(1);
    const qint64 dayNumber = floorDays(AcademicValidation::parseDate(day.date).value_or(0));
    auto* first = plainLabel(QString(), theme::TextRole::Body, header, QString());
    first->setText(agendaclock::weekday(isoWeekday(dayNumber)) + QStringLiteral(" · ") + day.date.mid(5)
                   + (isToday ? QStringLiteral(" · 今天") : QString()));
    QFont font = first->font();
    font.setPixelSize(13);
    font.setWeight(isToday ? QFont::DemiBold : QFont::Normal);
    first->setFont(font);
    column->addWidget(first);
    if (selected_) {
        QList<CalendarException> records;
        for (const CalendarException& record : academic_->calendarExceptions()) {
            if (record.semesterId() == selected_->id())
                records.append(record);
        }
        const qint64 week = CalendarEngine::week(*selected_, day.date, records);
        const bool teaching = week >= 1 && week <= selected_->weekCount() && selected_->startDate() <= day.date
                              && day.date <= selected_->endDate();
        auto* weekLine = new QLabel(teaching ? QStringLiteral("第 %1 教学周").arg(week) : QStringLiteral("非教学周"), header);
        weekLine->setObjectName(QStringLiteral("schedule-week-") + day.date);
        weekLine->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(kMutedGreen.name()));
        column->addWidget(weekLine);
        const CalendarException* own = nullptr;
        const CalendarException* movedFrom = nullptr;
        for (const CalendarException& record : records) {
            if (!own && record.actualDate() == day.date)
                own = &record;
            if (!movedFrom && record.sourceDate() == day.date)
                movedFrom = &record;
        }
        if (own) {
            QString text = label(own->effect());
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
    column->addStretch(1);
    return header;
}

QString DaySchedule::clockText(qint64 instant) const
{
    return agendaclock::clock(agendaclock::reading(instant, zone_, tasks_->zone()));
}

QString DaySchedule::timeLabel(const ScheduleEntry& entry, const QString& date) const
{
    const ZonedReading start = agendaclock::reading(entry.start(), zone_, tasks_->zone());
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

QCoro::Task<> runEntryDialog(QPointer<DaySchedule> self, QPointer<AgendaEntryDialog> dialog,
                             std::function<void(AgendaEntryDialog::Action, const ScheduleEntry&)> then)
{
    const ScheduleEntry entry = dialog->entry();
    // Placed by the window, closed with the panel (a section switch hides it).
    auto opening = openDialog(dialog, self);
    const int result = co_await opening;
    if (!self || result != QDialog::Accepted)
        co_return;
    // The dialog is gone by now (deleted later): its action was read in finish.
    then(AgendaEntryDialog::Action(self->property("entryAction").toInt()), entry);
}

} // namespace

void DaySchedule::showEntry(const ScheduleEntry& entry, const ScheduleDay& day)
{
    auto* dialog = new AgendaEntryDialog(entry, day, zone_, timeLabel(entry, day.date), academic_, tasks_, personal_,
                                         window());
    // The action is kept on the panel when the dialog closes, since the dialog is deleted then.
    connect(dialog, &QDialog::finished, this, [this, dialog] { setProperty("entryAction", int(dialog->action())); });
    const QPointer<DaySchedule> self(this);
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

void DaySchedule::openCalendar()
{
    PageStack* stack = PageStack::of(this);
    if (!stack || !academic_ || !selected_)
        return;
    stack->push(new CalendarScreen(*academic_, selected_->id()));
}

void DaySchedule::editTask(const VeloTask& task)
{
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

QCoro::Task<> pickShownDate(QPointer<DaySchedule> self, QString shown, std::function<void(QString)> apply)
{
    const QDate proposal = QDate::fromString(shown, Qt::ISODate);
    auto picking = DatePickerDialog::pick(self, QStringLiteral("选择日期"), proposal, QDate(1900, 1, 1),
                                          QDate(2200, 1, 1), self->findChild<QWidget*>(QStringLiteral("day-picker")));
    const std::optional<QDate> picked = co_await picking;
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
                                    self->filter_.pickedDate = date;
                                    self->rebuild();
                                }),
                  "agenda date picker");
}

void DaySchedule::shiftDate(int direction)
{
    filter_.pickedDate = ScheduleQuery::shift(shownDate_, direction * (filter_.weekView ? 7 : 1));
    rebuild();
}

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
