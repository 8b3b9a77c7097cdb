/*
 * Shows the tasks behind one statistic on a page whose widgets are made once and then refilled in
 * place. build() creates the labels, the reload button and the card list, and rebuild() reads the
 * controllers and sets texts and visibility. Controller changes, a repeating timer and the
 * application becoming active lead to rebuild(). build() has to run before the first rebuild(),
 * which uses the widget pointers unchecked. The controllers are held weakly, so the page keeps its
 * last content once one of them is gone.
 */
#include "ui/tasks/task_statistics_screen.h"

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "models/common/timings.h"
#include "platform/clock.h"
#include "platform/detached.h"
#include "platform/device_zone.h"
#include "platform/errors.h"
#include "platform/timer_source.h"
#include "ui/look/theme.h"
#include "ui/tasks/task_card_list.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/page_scaffold.h"
#include "ui/widgets/text_label.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcStatistics, "velorin.tasks")

struct Texts {
    // Used twice: with "明细" appended as the page title, and in front of the count, as in "已逾期 · 3
    // 条".
    QString title;
    QString description;
    QString empty;
};

// The today texts stand after the switch, so a value outside the listed cases gets them too and
// every path returns.
Texts textsOf(TaskStatistic statistic)
{
    switch (statistic) {
    case TaskStatistic::overdue:
        return {QStringLiteral("已逾期"),
                QStringLiteral("已超过截止时间、仍待办或进行中的有效任务。复习行动须在当前显示窗口内。"),
                QStringLiteral("暂无逾期任务")};
    case TaskStatistic::completedToday:
        return {QStringLiteral("今日完成"),
                QStringLiteral("实际完成时间在今天的任务，按完成时间从新到旧排列。恢复为待办后会移出本列表。"),
                QStringLiteral("今天还没有已完成的任务")};
    case TaskStatistic::today:
        break;
    }
    return {QStringLiteral("今日事项"),
            QStringLiteral("今天截止的待办、进行中任务，以及当前显示窗口内的复习行动。已超过截止时间的任务也会出现在「已逾期」中。"),
            QStringLiteral("暂无今日事项")};
}

} // namespace

TaskStatisticsScreen::TaskStatisticsScreen(TaskStatistic statistic, TaskController& tasks,
                                           AcademicController& academic, PersonalScheduleController& personal,
                                           QWidget* parent)
    : QWidget(parent), statistic_(statistic), tasks_(&tasks), academic_(&academic), personal_(&personal),
      timers_(&TimerSource::system())
{
    setObjectName(QStringLiteral("statistic-page-") + name(statistic));
    build();
    // The listing is computed from both controllers, so a change in either can alter which tasks
    // belong here.
    connect(&tasks, &TaskController::changed, this, &TaskStatisticsScreen::rebuild);
    connect(&academic, &AcademicController::changed, this, &TaskStatisticsScreen::rebuild);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &TaskStatisticsScreen::applicationStateChanged);
    startTimer();
    rebuild();
}

TaskStatisticsScreen::~TaskStatisticsScreen()
{
    // The base class would drop this connection only after this class's own members are destroyed;
    // cutting it first keeps a late state change from reaching rebuild().
    disconnect(qApp, &QGuiApplication::applicationStateChanged, this, nullptr);
    timer_.reset();
}

// The source is kept as a plain pointer and must outlive its use here. Restarting moves the
// refresh to the new source at once.
void TaskStatisticsScreen::setTimerSource(TimerSource& timers)
{
    timers_ = &timers;
    startTimer();
}

void TaskStatisticsScreen::startTimer()
{
    // The old handle is released before a new one is requested, so the page holds at most one
    // refresh timer.
    timer_.reset();
    QPointer<TaskStatisticsScreen> self(this);
    timer_ = timers_->start(timings::kPageRefresh, true, [self] {
        if (self)
            self->rebuild();
    });
}

// What the page shows depends on the time as well as on the tasks: a deadline or midnight may have
// passed in the background without a controller signal.
void TaskStatisticsScreen::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        rebuild();
}

void TaskStatisticsScreen::build()
{
    const Texts texts = textsOf(statistic_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    page_ = new PageScaffold(texts.title + QStringLiteral("明细"), this);
    page_->setBackVisible(true);
    page_->setMaxContentWidth(1000);
    outer->addWidget(page_);

    // Made without a parent and handed to the page at the end, once its layout is filled.
    auto* details = new QWidget;
    details->setObjectName(QStringLiteral("statistic-details-") + name(statistic_));
    auto* layout = new QVBoxLayout(details);
    layout->setContentsMargins(0, 8, 0, 24);
    layout->setSpacing(10);
    date_ = plainLabel(QString(), theme::TextRole::Hint, details, QStringLiteral("statistic-detail-date"));
    layout->addWidget(date_);
    count_ = plainLabel(QString(), theme::TextRole::Headline, details, QStringLiteral("statistic-detail-count"));
    layout->addWidget(count_);
    QLabel* description =
        plainLabel(QString(), theme::TextRole::Body, details, QStringLiteral("statistic-detail-description"));
    description->setText(texts.description);
    layout->addWidget(description);
    QLabel* scope = plainLabel(QString(), theme::TextRole::Hint, details, QStringLiteral("statistic-detail-scope"));
    scope->setText(QStringLiteral("显示全部分类和课程，不受今日页搜索与筛选影响；不包含课程课次、考试或个人安排。"));
    layout->addWidget(scope);

    message_ = plainLabel(QString(), theme::TextRole::Error, details, QStringLiteral("statistic-detail-message"));
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->hide();
    layout->addWidget(message_);
    reload_ = new QPushButton(QStringLiteral("重新读取任务"), details);
    reload_->setObjectName(QStringLiteral("statistic-detail-reload"));
    reload_->setAutoDefault(false);
    theme::setButtonKind(reload_, theme::ButtonKind::Outlined);
    reload_->setProperty("compact", true);
    reload_->hide();
    layout->addWidget(reload_, 0, Qt::AlignLeft);
    // The button's visibility dates from the last rebuild, so the click asks again whether the
    // controller is alive and idle before it starts a load.
    connect(reload_, &QPushButton::clicked, this, [this] {
        if (tasks_ && !tasks_->busy())
            startDetached(tasks_->load(), "Task statistics reload");
    });

    progress_ = new QProgressBar(details);
    progress_->setObjectName(QStringLiteral("statistic-detail-progress"));
    progress_->setAccessibleName(QStringLiteral("正在读取任务"));
    // An equal minimum and maximum of 0 makes Qt draw a busy indicator instead of a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->hide();
    layout->addWidget(progress_);

    empty_ = new EmptyState(QStringLiteral("checklist"), texts.empty, QString(), details);
    empty_->setObjectName(QStringLiteral("statistic-detail-empty"));
    empty_->hide();
    layout->addWidget(empty_);

    // Dereferencing the weak pointers is valid here because build() runs inside the constructor,
    // right after they were set from references.
    list_ = new TaskCardList(*tasks_, *academic_, *personal_, details);
    list_->setObjectName(QStringLiteral("statistic-detail-list"));
    // The page opens on the list: its first card is there for the focus entering the page.
    list_->setBuildsFirstRowsEarly(true);
    // The last card with the focus gone, the page's first control or its title takes it.
    list_->setFocusWhenEmpty([this] { return page_->entryFocus(); });
    list_->hide();
    layout->addSpacing(6);
    layout->addWidget(list_);
    page_->addWidget(details);
}

QList<TaskCard*> TaskStatisticsScreen::cards() const
{
    return list_->builtCards();
}

void TaskStatisticsScreen::rebuild()
{
    if (!tasks_ || !academic_ || !personal_)
        return;
    // Qt does not support exceptions leaving a slot. The clock and the task list are read first,
    // so a failure there leaves the page as it was; a later one leaves the widgets already set
    // with their new values.
    try {
        const Texts texts = textsOf(statistic_);
        // One reading of the clock serves the date line, the selection and the cards, so a rebuild
        // across midnight cannot show one day's date over another day's tasks.
        const qint64 now = tasks_->clock().now();
        const QDate today = tasks_->zone().local(now).date();
        const QList<VeloTask> listed = tasks_->statisticTasks(statistic_, academic_, now);

        date_->setText(QStringLiteral("%1年%2月%3日 · 设备本地时间").arg(today.year()).arg(today.month()).arg(today.day()));
        count_->setText(texts.title + QStringLiteral(" · ") + QString::number(listed.size()) + QStringLiteral(" 条"));

        const QString message = tasks_->message().value_or(QString());
        message_->setText(message);
        message_->setAccessibleName(message);
        message_->setVisible(!message.isEmpty());
        // A message alone does not bring up the button: with tasks loaded, the controller not
        // disposed and no failed load, only the text shows. While a load runs the button is hidden
        // and the progress bar takes over.
        reload_->setVisible(!message.isEmpty() && !tasks_->busy()
                            && (!tasks_->loaded() || tasks_->disposed() || tasks_->loadFailed()));
        progress_->setVisible(tasks_->busy());
        // Waits for a finished load, so an unread list is not presented as an empty one. Until
        // then, with nothing listed, both this and the card list stay hidden.
        empty_->setVisible(tasks_->loaded() && listed.isEmpty());

        // The cards of tasks that stay are kept (with their focus) and updated in place.
        list_->setTasks(listed, now);
        list_->setVisible(!listed.isEmpty());
    } catch (const std::exception& e) {
        qCWarning(lcStatistics, "Task statistics rebuild failed (%s).", errorTypeName(e));
    }
}

} // namespace velorin
