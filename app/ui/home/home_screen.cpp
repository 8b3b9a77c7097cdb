#include "ui/home/home_screen.h"

#include "application/academic/academic_controller.h"
#include "application/reminders/reminder_services.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "application/sync/sync_preparation_controller.h"
#include "application/workspace/account_workspace_controller.h"
#include "models/common/timings.h"
#include "platform/clock.h"
#include "platform/detached.h"
#include "platform/device_zone.h"
#include "platform/id_source.h"
#include "platform/secure_store.h"
#include "platform/timer_source.h"
#include "ui/academic/courses_screen.h"
#include "ui/ai/ai_screen.h"
#include "ui/home/home_navigation.h"
#include "ui/home/home_placeholders.h"
#include "ui/sync/account_screen.h"
#include "ui/sync/cloud_sync_screen.h"
#include "ui/sync/sync_preparation_screen.h"
#include "ui/home/home_task_page.h"
#include "ui/reminders/reminder_settings_screen.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/tasks/review_screen.h"
#include "ui/tasks/task_editor.h"
#include "ui/tasks/task_statistics_screen.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/shown.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

namespace velorin {

HomeScreen::HomeScreen(TaskController& tasks, AcademicController& academic, PersonalScheduleController& personal,
                       SpaceReminders* reminders, SpaceController* syncPreparation,
                       AccountWorkspaceController& workspace, HomeEnvironment environment, QWidget* parent)
    : QWidget(parent), tasks_(&tasks), academic_(&academic), personal_(&personal), givenReminders_(reminders),
      givenSyncPreparation_(syncPreparation), workspace_(&workspace), environment_(std::move(environment))
{
    if (!environment_.clock)
        environment_.clock = &SystemClock::instance();
    if (!environment_.zone)
        environment_.zone = &SystemDeviceZone::instance();
    if (!environment_.timers)
        environment_.timers = &TimerSource::system();
    if (!environment_.secureStore)
        environment_.secureStore = std::make_shared<KeychainSecureStore>();
    if (!environment_.ids)
        environment_.ids = &RandomIdSource::instance();

    setObjectName(QStringLiteral("home-screen"));
    theme::setPanelKind(this, theme::PanelKind::Page);
    setAttribute(Qt::WA_StyledBackground);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new HomeSidebar(this);
    row->addWidget(sidebar_);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    sections_ = new QStackedWidget(this);
    sections_->setObjectName(QStringLiteral("home-sections"));
    taskPage_ = new HomeTaskPage(tasks, academic, personal, workspace, sections_);
    sections_->addWidget(taskPage_);
    column->addWidget(sections_, 1);
    bottomBar_ = new HomeBottomBar(this);
    column->addWidget(bottomBar_);
    row->addLayout(column, 1);

    connect(sidebar_, &HomeSidebar::navigate, this, &HomeScreen::navigate);
    connect(bottomBar_, &HomeBottomBar::navigate, this, &HomeScreen::navigate);
    connect(taskPage_, &HomeTaskPage::filtersChanged, this, &HomeScreen::rebuild);
    connect(taskPage_, &HomeTaskPage::newTaskRequested, this, &HomeScreen::editNewTask);
    connect(taskPage_, &HomeTaskPage::statisticRequested, this, &HomeScreen::openStatistic);
    connect(taskPage_, &HomeTaskPage::linkActivated, this, &HomeScreen::openLink);

    connect(&tasks, &TaskController::changed, this, &HomeScreen::rebuild);
    connect(&academic, &AcademicController::changed, this, &HomeScreen::rebuild);
    connect(&personal, &PersonalScheduleController::changed, this, &HomeScreen::rebuild);
    connect(&workspace, &AccountWorkspaceController::changed, this, &HomeScreen::rebuild);
    connect(&workspace, &AccountWorkspaceController::changed, this, &HomeScreen::runWaiting);
    // The counters, the date line and the day boundaries move with time; the list follows.
    refresh_ = environment_.timers->start(timings::kPageRefresh, true, [this] { rebuild(); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            rebuild();
    });

    // Anywhere in the window while the page is shown: a click on a section entry leaves the
    // focus where it was, and a section's screen may not take it.
    auto* newTask = new QShortcut(QKeySequence::New, this);
    newTask->setContext(Qt::WindowShortcut);
    connect(newTask, &QShortcut::activated, this, &HomeScreen::editNewTask);

    workspace.setAutoSyncHomeSafe(true);
    taskPage_->reset(TaskView::today);
    taskPage_->setSection(0);
    sidebar_->setSection(0);
    bottomBar_->setSection(0);
    stale_ = true;
    updateWidth();
}

HomeScreen::~HomeScreen()
{
    refresh_.reset();
}

QWidget* HomeScreen::sectionWidget() const
{
    return sections_->currentWidget();
}

void HomeScreen::navigate(int index)
{
    if (index < 0 || index >= homeSections().size())
        return;
    const bool same = index == section_;
    section_ = index;
    // Cloud changes may be applied under any section but the assistant.
    if (workspace_)
        workspace_->setAutoSyncHomeSafe(index != 4);
    TaskView view = taskPage_->filters().view;
    if (index == 0)
        view = TaskView::today;
    else if (index == 1)
        view = TaskView::all;
    taskPage_->reset(view);
    taskPage_->setSection(index);
    if (!same || index <= 1)
        showSection();
    rebuild();
}

void HomeScreen::showSection()
{
    sidebar_->setSection(section_);
    bottomBar_->setSection(section_);
    followNavigation();
    QWidget* next = nullptr;
    switch (section_) {
    case 2:
        if (academic_ && tasks_ && personal_) {
            auto* courses = new CoursesScreen(*academic_, *tasks_, *personal_);
            courses->setObjectName(QStringLiteral("home-section-courses"));
            courses->setTimerSource(*environment_.timers);
            next = courses;
        }
        break;
    case 3:
        if (academic_ && tasks_)
            next = new ReviewScreen(*academic_, *tasks_);
        break;
    case 4:
        if (academic_ && tasks_ && workspace_ && workspace_->bundle()) {
            AiScreenEnvironment ai;
            ai.secureStore = environment_.secureStore.get();
            ai.storageScope = workspace_->bundle()->space.key();
            ai.clock = environment_.clock;
            ai.zone = environment_.zone;
            ai.timers = environment_.timers;
            ai.ids = environment_.ids;
            ai.providerBaseUrl = environment_.aiProviderBaseUrl;
            SpaceReminders* reminders = this->reminders();
            ai.reminders = reminders ? reminders->controller() : nullptr;
            // The signed-in account's relay; none for the offline space.
            ai.sponsoredGatewayFactory = [workspace = workspace_]() -> std::unique_ptr<SponsoredAiGateway> {
                return workspace ? workspace->createSponsoredAiGateway() : nullptr;
            };
            next = new AiScreen(*tasks_, *academic_, std::move(ai));
        }
        break;
    default:
        break;
    }
    // The screen of the section that was left ends with it (the assistant's controllers too).
    if (other_) {
        sections_->removeWidget(other_);
        other_->hide();
        other_->deleteLater();
    }
    other_ = next;
    if (next) {
        sections_->addWidget(next);
        sections_->setCurrentWidget(next);
    } else {
        sections_->setCurrentWidget(taskPage_);
    }
}

void HomeScreen::rebuild()
{
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    stale_ = false;
    if (!tasks_ || !academic_ || !personal_ || !workspace_)
        return;
    sidebar_->setSpaceLabel(workspace_->spaceLabel());
    if (section_ > 1)
        return;
    const qint64 now = environment_.clock->now();
    taskPage_->rebuild(now, environment_.zone->local(now), wide_);
}

void HomeScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateWidth();
}

void HomeScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateWidth();
    // Shown, the page takes the focus on the shown section's entry, unless a control of its own
    // has it (a page that is shown again gets its control back from the page stack).
    QWidget* focused = window()->focusWidget();
    if (!focused || !isAncestorOf(focused) || !(focused->focusPolicy() & Qt::TabFocus))
        focusorder::giveFocus(this, Qt::OtherFocusReason);

    if (stale_)
        rebuild();
}

bool HomeScreen::sidebarShown() const
{
    // A window too low for the sidebar's entries (a large desktop font) gets the bottom bar, as a
    // narrow one does.
    return width() >= theme::kWideWidth && sidebar_->fitsHeight(height());
}

void HomeScreen::updateWidth()
{
    const bool wide = sidebarShown();
    // An entry with the focus hands it to its twin in the other bar.
    QWidget* focused = QApplication::focusWidget();
    const bool onEntry = focused && (sidebar_->isAncestorOf(focused) || bottomBar_->isAncestorOf(focused));
    setShown(sidebar_, wide);
    setShown(bottomBar_, !wide);
    followNavigation();
    if (onEntry && wide != wide_)
        focusorder::giveFocus(this, Qt::OtherFocusReason);
    // The task page beside the sidebar is narrower than the window, but has a wide window's margins.
    taskPage_->setWideMargins(wide);
    if (wide == wide_)
        return;
    wide_ = wide;
    rebuild();
}

void HomeScreen::followNavigation()
{
    // Whoever gives the page the focus (the page stack showing it) gives it to the entry of the
    // shown section: a named control, where the shortcut works too. Not a focus proxy: the page
    // would claim the focus beside the entry, and a screen reader would read the page.
    QWidget* entry = sidebarShown() ? static_cast<QWidget*>(sidebar_->entry(section_))
                                    : static_cast<QWidget*>(bottomBar_->entry(section_));
    if (entry)
        focusorder::forwardFocus(this, entry);
}

bool HomeScreen::focusNextPrevChild(bool next)
{
    // The section entries first (sidebar or bottom bar), then the page as it reads: its parts are
    // built as they are needed, so the order of their creation says nothing. A control disabled
    // while its controller works keeps the focus.
    if (focusorder::keepsDisabledFocus(this))
        return true;
    return focusorder::moveFocus({sidebar_, bottomBar_, sections_}, next) || QWidget::focusNextPrevChild(next);
}

void HomeScreen::editNewTask()
{
    // Nothing may be written to a space before its checks end.
    if (spaceOpening()) {
        if (!waiting_.contains(QLatin1String("new-task")))
            waiting_.append(QStringLiteral("new-task"));
        return;
    }
    startDetached(runEditor(QPointer<HomeScreen>(this)), "Opening the task editor");
}

QCoro::Task<> HomeScreen::runEditor(QPointer<HomeScreen> self)
{
    if (!self || self->editing_ || !self->tasks_ || !self->tasks_->loaded() || self->tasks_->busy())
        co_return;
    self->editing_ = true;
    TaskEditor::Options options;
    options.academic = self->academic_;
    // The result is not needed: the list follows the controller.
    auto editing = TaskEditor::edit(self, *self->tasks_, std::move(options));
    co_await editing;
    if (self)
        self->editing_ = false;
}

void HomeScreen::openStatistic(TaskStatistic statistic)
{
    if (!tasks_ || !academic_ || !personal_)
        return;
    if (!tasks_->loaded() || tasks_->busy() || tasks_->disposed() || tasks_->loadFailed())
        return;
    push(new TaskStatisticsScreen(statistic, *tasks_, *academic_, *personal_));
}

const WorkspaceBundle* HomeScreen::ownSpace() const
{
    const WorkspaceBundle* bundle = workspace_ ? workspace_->bundle() : nullptr;
    // A bundle owns its task controller: a live one that is the bundle's is this page's space.
    return bundle && tasks_ && bundle->taskController == tasks_.data() ? bundle : nullptr;
}

SpaceReminders* HomeScreen::reminders() const
{
    const WorkspaceBundle* space = ownSpace();
    return space ? space->reminders.get() : givenReminders_.data();
}

SpaceController* HomeScreen::syncPreparation() const
{
    const WorkspaceBundle* space = ownSpace();
    return space ? space->syncPreparation.get() : givenSyncPreparation_.data();
}

bool HomeScreen::spaceOpening() const
{
    return workspace_ && workspace_->finishingOpen() && ownSpace();
}

void HomeScreen::runWaiting()
{
    if (waiting_.isEmpty() || spaceOpening())
        return;
    const QStringList waiting = std::exchange(waiting_, {});
    // Not over a page that was pushed meanwhile, nor from a page that is no longer shown.
    PageStack* stack = PageStack::of(this);
    if (!ownSpace() || !stack || stack->top() != this)
        return;
    for (const QString& action : waiting) {
        if (action == QLatin1String("new-task"))
            editNewTask();
        else
            openLink(action);
    }
}

void HomeScreen::openLink(const QString& key)
{
    // The services of a space opened at start-up come once its checks have ended. The window
    // holds input until then; an assistive technology's press is not input and waits here.
    if (spaceOpening() && (key == QLatin1String("reminder-settings") || key == QLatin1String("sync-preparation"))) {
        if (!waiting_.contains(key))
            waiting_.append(key);
        return;
    }
    QWidget* page = nullptr;
    if (key == QLatin1String("about-velorin")) {
        page = environment_.about ? environment_.about()
                                  : new ComingSoonPage(QStringLiteral("about-page"), QStringLiteral("关于 Velorin"),
                                                       QStringLiteral("关于页面将随更新功能一起提供。"));
    } else if (key == QLatin1String("account-space")) {
        page = environment_.account
                   ? environment_.account()
                   : (workspace_ ? new AccountScreen(*workspace_, false) : nullptr);
    } else if (key == QLatin1String("cloud-sync")) {
        page = workspace_ ? new CloudSyncScreen(*workspace_) : nullptr;
    } else if (key == QLatin1String("reminder-settings")) {
        SpaceReminders* reminders = this->reminders();
        ReminderController* controller = reminders ? reminders->controller() : nullptr;
        page = controller ? static_cast<QWidget*>(new ReminderSettingsScreen(*controller))
                          : new ComingSoonPage(QStringLiteral("reminder-settings-page"), QStringLiteral("提醒设置"),
                                               QStringLiteral("此数据空间的提醒暂不可用。"));
    } else if (key == QLatin1String("sync-preparation")) {
        auto* preparation = qobject_cast<SyncPreparationController*>(syncPreparation());
        page = preparation ? static_cast<QWidget*>(new SyncPreparationScreen(*preparation))
                           : new ComingSoonPage(QStringLiteral("sync-preparation-page"), QStringLiteral("同步准备"),
                                                QStringLiteral("同步准备（本机资料清点与备份检查）将在后续版本加入。"));
    }
    if (page)
        push(page);
}

void HomeScreen::push(QWidget* page)
{
    if (!page)
        return;
    PageStack* stack = PageStack::of(this);
    if (!stack) {
        page->deleteLater();
        return;
    }
    stack->push(page);
}

} // namespace velorin
