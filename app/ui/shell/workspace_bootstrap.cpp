#include "ui/shell/workspace_bootstrap.h"

#include "application/tasks/task_controller.h"
#include "application/workspace/account_workspace_controller.h"
#include "application/workspace/workspace_environment.h"
#include "ui/reminders/reminder_dialogs.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "platform/timer_source.h"
#include "ui/sync/auto_sync_navigation_observer.h"
#include "ui/widgets/busy_indicator.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/shell/welcome_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <deque>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcBootstrap, "velorin.bootstrap")
// Off unless asked for (QT_LOGGING_RULES="velorin.startup.info=true"): the start-up benchmark
// reads when the first page was drawn.
Q_LOGGING_CATEGORY(lcStartup, "velorin.startup", QtWarningMsg)

// A window that is not drawn by then (started hidden or minimised) does not hold back the work
// that waits for the first page.
constexpr std::chrono::milliseconds kFirstPageLimit{3000};

const QString kStartFailedText = QStringLiteral("暂时无法打开本地数据，已有资料已保留。");
const QString kLockedText = QStringLiteral("登录状态已变化。请重试以清理旧空间提醒并返回仅本机空间。");
const QString kReloadingText = QStringLiteral("正在重新读取同步后的本机资料。");
const QString kBusyText = QStringLiteral("正在处理，请稍候…");
const QString kRetry = QStringLiteral("重试");

// Holds what a person does in one window (presses, keys, text from the input method, wheel turns,
// shortcuts) while it is installed, and delivers it in order once released: each held event in its
// own turn of the event loop, so that what one opens (the task editor) is there for the next (the
// title typed into it).
// Keys go to the control that has the focus by then; a press goes to the control it was made on,
// unless a dialog opened meanwhile blocks it. Input given while the held events are delivered
// queues behind them. While anything is held the pointer shows the wait.
class InputHold final : public QObject {
public:
    InputHold(QWidget* window, QObject* parent) : QObject(parent), window_(window) { qApp->installEventFilter(this); }
    ~InputHold() override
    {
        qApp->removeEventFilter(this);
        showWait(false);
    }

    bool holding() const { return !released_; }

    // Delivers what was held, or drops it (the space did not open), then ends itself. Answers
    // how many events were held.
    qsizetype release(bool deliver)
    {
        if (released_)
            return 0;
        released_ = true;
        const qsizetype count = qsizetype(held_.size());
        if (!deliver)
            held_.clear();
        deliverNext();
        return count;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (replaying_ || !window_)
            return false;
        switch (event->type()) {
        case QEvent::Shortcut:
            // A shortcut of the window (Ctrl+N): the key never reaches a control.
            if (auto* shortcut = qobject_cast<QShortcut*>(watched); shortcut && inWindow(shortcut->parent())) {
                hold(watched, event);
                return true;
            }
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
            if (!inWindow(watched))
                return false;
            hold(watched, event);
            return true;
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::Drop:
            // Not replayed (a touch sequence or a drag depends on the moment); dropped, as before.
            return inWindow(watched);
        default:
            return false;
        }
    }

private:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };

    bool inWindow(QObject* object) const
    {
        return object && object->isWidgetType() && static_cast<QWidget*>(object)->window() == window_;
    }

    void hold(QObject* receiver, QEvent* event)
    {
        held_.push_back(Held{receiver, std::unique_ptr<QEvent>(event->clone())});
        showWait(true);
    }

    void showWait(bool wait)
    {
        if (wait == waitShown_)
            return;
        waitShown_ = wait;
        if (wait)
            QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    }

    // Where a held event goes now.
    QObject* target(const Held& held) const
    {
        QObject* receiver = held.receiver;
        QWidget* modal = QApplication::activeModalWidget();
        const QEvent::Type type = held.event->type();
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::InputMethod) {
            // The popup, dialog or window that an earlier event opened takes the keys.
            QWidget* top = QApplication::activePopupWidget();
            if (!top)
                top = modal;
            if (!top)
                top = QApplication::activeWindow();
            if (!top)
                top = window_.data();
            QWidget* focus = top ? top->focusWidget() : nullptr;
            if (!focus && top)
                focus = top;
            return focus;
        }
        // A dialog opened by an earlier event blocks the window below it, as it would have then.
        if (receiver && receiver->isWidgetType() && modal) {
            auto* widget = static_cast<QWidget*>(receiver);
            if (widget->window() != modal && !modal->isAncestorOf(widget))
                return nullptr;
        }
        if (type == QEvent::Shortcut)
            return receiver;
        if (receiver && receiver->isWidgetType() && !static_cast<QWidget*>(receiver)->isVisible())
            return nullptr;
        return receiver;
    }

    // A press given again is no longer the window system's: the focus it would have moved to the
    // control under the pointer (a text field clicked before typing) is moved here.
    static void focusOnPress(QObject* receiver, const QEvent& event)
    {
        if (event.type() != QEvent::MouseButtonPress && event.type() != QEvent::MouseButtonDblClick)
            return;
        for (auto* widget = qobject_cast<QWidget*>(receiver); widget; widget = widget->parentWidget()) {
            if (widget->isEnabled() && (widget->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
                widget->setFocus(Qt::MouseFocusReason);
                return;
            }
            if (widget->isWindow())
                return;
        }
    }

    void deliverNext()
    {
        if (held_.empty()) {
            // From now on input goes its own way again.
            qApp->removeEventFilter(this);
            showWait(false);
            deleteLater();
            return;
        }
        Held next = std::move(held_.front());
        held_.pop_front();
        if (QObject* receiver = target(next)) {
            replaying_ = true;
            try {
                focusOnPress(receiver, *next.event);
                QCoreApplication::sendEvent(receiver, next.event.get());
            } catch (...) {
                qCWarning(lcBootstrap, "Delivering held input failed.");
            }
            replaying_ = false;
        }
        if (held_.empty())
            showWait(false);
        // What the event started (a dialog opened, its focus given) settles before the next one.
        QMetaObject::invokeMethod(this, [this] { deliverNext(); }, Qt::QueuedConnection);
    }

    QPointer<QWidget> window_;
    std::deque<Held> held_;
    bool released_ = false;
    bool replaying_ = false;
    bool waitShown_ = false;
};

// Reports the first paint of a page once the frame it belongs to has gone to the screen.
class FirstPaintWatch final : public QObject {
public:
    FirstPaintWatch(QWidget* page, std::function<void()> drawn) : QObject(page), drawn_(std::move(drawn))
    {
        page->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            watched->removeEventFilter(this);
            // The backing store is flushed right after the paint events of this frame.
            QTimer::singleShot(0, this, [this] {
                const auto drawn = std::move(drawn_);
                deleteLater();
                drawn();
            });
        }
        return false;
    }

private:
    std::function<void()> drawn_;
    bool seen_ = false;
};

// Shuts a controller down after its view has gone, then lets it go.
QCoro::Task<> shutDownAndRelease(QPointer<AccountWorkspaceController> controller)
{
    try {
        auto shuttingDown = controller->shutdown();
        co_await shuttingDown;
    } catch (const std::exception& e) {
        qCWarning(lcBootstrap, "Workspace shutdown failed (%s).", errorTypeName(e));
    }
    if (controller)
        controller->deleteLater();
}

} // namespace

// ---- notice ----

NoticePage::NoticePage(const QString& prefix, QWidget* parent) : QWidget(parent)
{
    setObjectName(prefix);
    theme::setPanelKind(this, theme::PanelKind::Page);
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addStretch(1);

    indicator_ = new BusyIndicator(this);
    indicator_->setObjectName(prefix + QStringLiteral("-loading"));
    indicator_->setAccessibleName(QStringLiteral("正在打开数据空间"));
    layout->addWidget(indicator_, 0, Qt::AlignCenter);

    layout->addStretch(1);
}

void NoticePage::buildMessage()
{
    // Made when there is something to say: an open that goes well never shows it.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    message_ = new QWidget(this);
    auto* messageLayout = new QVBoxLayout(message_);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    messageLayout->setSpacing(16);
    text_ = new QLabel(message_);
    text_->setObjectName(objectName() + QStringLiteral("-text"));
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    text_->setAlignment(Qt::AlignCenter);
    theme::setTextRole(text_, theme::TextRole::Body);
    retry_ = new QPushButton(kRetry, message_);
    retry_->setObjectName(objectName() + QStringLiteral("-retry"));
    retry_->setAccessibleName(kRetry);
    theme::setButtonKind(retry_, theme::ButtonKind::Filled);
    // Full width so that the wrapped text gets the height it needs.
    messageLayout->addWidget(text_);
    messageLayout->addWidget(retry_, 0, Qt::AlignHCenter);
    // Below the indicator, above the last stretch.
    layout->insertWidget(layout->count() - 1, message_);

    connect(retry_, &QPushButton::clicked, this, [this] {
        // The action may rebuild this very page; run a copy.
        const auto action = action_;
        if (action)
            action();
    });
}

void NoticePage::present(const std::optional<QString>& text, std::function<void()> retry)
{
    action_ = std::move(retry);
    indicator_->setVisible(!text.has_value());
    if (!text && !message_)
        return;
    if (!message_)
        buildMessage();
    message_->setVisible(text.has_value());
    text_->setText(text.value_or(QString()));
    retry_->setEnabled(static_cast<bool>(action_));
}

// ---- busy layer ----

BusyLayer::BusyLayer(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("busy-layer"));
    setAttribute(Qt::WA_NoMousePropagation);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("busy-card"));
    theme::setPanelKind(card, theme::PanelKind::Card);
    auto* cardLayout = new QHBoxLayout(card);
    cardLayout->setContentsMargins(24, 20, 24, 20);
    cardLayout->setSpacing(16);
    auto* indicator = new BusyIndicator(card, 28);
    indicator->setAccessibleName(kBusyText);
    auto* label = new QLabel(kBusyText, card);
    label->setObjectName(QStringLiteral("busy-text"));
    theme::setTextRole(label, theme::TextRole::Body);
    cardLayout->addWidget(indicator);
    cardLayout->addWidget(label);
    layout->addStretch(1);
    layout->addWidget(card, 0, Qt::AlignCenter);
    layout->addStretch(1);
}

void BusyLayer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), theme::kBusyBarrier);
}

// ---- bootstrap ----

WorkspaceBootstrap::WorkspaceBootstrap(QWidget* parent)
    : WorkspaceBootstrap(WorkspaceEnvironment::platform(std::make_shared<ReminderDialogs>()), WorkspacePages::standIn(),
                         parent)
{
}

WorkspaceBootstrap::WorkspaceBootstrap(std::unique_ptr<WorkspaceEnvironment> environment, WorkspacePages pages,
                                       QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)), pages_(std::move(pages))
{
    setObjectName(QStringLiteral("workspaceBootstrap"));
    modes_ = new QStackedLayout(this);
    modes_->setContentsMargins(0, 0, 0, 0);

    startNotice_ = new NoticePage(QStringLiteral("start-notice"), this);
    modes_->addWidget(startNotice_);

    space_ = new QWidget(this);
    space_->setObjectName(QStringLiteral("space-layers"));
    auto* layers = new QGridLayout(space_);
    layers->setContentsMargins(0, 0, 0, 0);
    lockedNotice_ = new NoticePage(QStringLiteral("locked-notice"), space_);
    reloadNotice_ = new NoticePage(QStringLiteral("reload-notice"), space_);
    busyLayer_ = new BusyLayer(space_);
    layers->addWidget(lockedNotice_, 0, 0);
    layers->addWidget(reloadNotice_, 0, 0);
    layers->addWidget(busyLayer_, 0, 0);
    lockedNotice_->hide();
    reloadNotice_->hide();
    busyLayer_->hide();
    modes_->addWidget(space_);

    for (const QKeySequence& sequence : {QKeySequence(QKeySequence::Back), QKeySequence(Qt::Key_Back)}) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { handleBack(); });
    }
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &WorkspaceBootstrap::lifecycleChanged);

    rebuild();
    startDetached(open(), "Opening the workspace");
}

WorkspaceBootstrap::~WorkspaceBootstrap()
{
    disconnect(qApp, &QGuiApplication::applicationStateChanged, this, nullptr);
    if (observer_)
        observer_->close();
    if (controller_) {
        QPointer<AccountWorkspaceController> controller = controller_;
        startDetached(shutDownAndRelease(controller), "Shutting the workspace down");
        if (controller)
            controller->dispose();
    }
}

AccountWorkspaceController* WorkspaceBootstrap::controller() const { return controller_; }

PageStack* WorkspaceBootstrap::pageStack() const { return stack_; }

AutoSyncNavigationObserver* WorkspaceBootstrap::observer() const { return observer_; }

QCoro::Task<> WorkspaceBootstrap::waitForEndOfFrame()
{
    // Paint what is pending, then let the event loop go round once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    auto tick = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await tick;
}

QCoro::Task<> WorkspaceBootstrap::open()
{
    if (opening_)
        co_return;
    QPointer<WorkspaceBootstrap> self(this);
    opening_ = true;
    error_.reset();
    rebuild();
    try {
        QPointer<AccountWorkspaceController> controller =
            environment_->createController(&WorkspaceBootstrap::waitForEndOfFrame);
        if (!self) {
            auto shuttingDown = controller->shutdown();
            co_await shuttingDown;
            if (controller) {
                controller->dispose();
                controller->deleteLater();
            }
            co_return;
        }
        controller->setForeground(!lifecycleKnown_ || lifecycleState_ == Qt::ApplicationActive);
        // Nothing the first page does not need runs before it is on screen.
        if (!firstPageShown_) {
            controller->holdRemindersUntilShown();
            controller->holdStartChecksUntilShown();
            connect(this, &WorkspaceBootstrap::firstPageReady, controller, [controller] {
                if (controller)
                    controller->firstPageShown();
            });
        }
        controller_ = controller;
        connect(controller, &AccountWorkspaceController::changed, this, &WorkspaceBootstrap::rebuild);
        rebuild();
        auto initializing = controller->initialize();
        co_await initializing;
    } catch (const std::exception& e) {
        qCWarning(lcBootstrap, "Opening the workspace failed (%s).", errorTypeName(e));
        if (self)
            error_ = kStartFailedText;
    }
    if (!self)
        co_return;
    opening_ = false;
    rebuild();
}

void WorkspaceBootstrap::rebuild()
{
    holdInput(controller_ && controller_->bundle() && controller_->finishingOpen());
    if (!controller_) {
        std::function<void()> retry;
        if (error_)
            retry = [this] { startDetached(open(), "Opening the workspace"); };
        startNotice_->present(error_, retry);
        modes_->setCurrentWidget(startNotice_);
        return;
    }
    if (!controller_->bundle()) {
        // A space refused after its first page was shown takes its pages with it.
        dropPageStack();
        std::function<void()> retry;
        if (!controller_->busy()) {
            QPointer<AccountWorkspaceController> controller = controller_;
            retry = [controller] {
                if (controller)
                    startDetached(controller->initialize(), "Starting the workspace");
            };
        }
        startNotice_->present(controller_->error(), retry);
        modes_->setCurrentWidget(startNotice_);
        return;
    }
    rebuildOpenSpace();
    modes_->setCurrentWidget(space_);
    // Shown, the first page posts the layouts of all its parts; they run before the window
    // paints it, so that its first frame is the page laid out, not its parts in the room they
    // had before.
    if (firstPageWatched_ && !firstPageShown_)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void WorkspaceBootstrap::rebuildOpenSpace()
{
    AccountWorkspaceController& controller = *controller_;
    if (controller.viewGeneration() != shownGeneration_)
        buildPageStack(controller.viewGeneration());

    // The start's first page looks ready while its owner checks run; its input is held instead.
    const bool busy = controller.busy() && !controller.finishingOpen();
    const bool locked = controller.locked();
    const bool reloadPending = controller.reloadPending();
    stack_->setVisible(!locked);
    stack_->setEnabled(!busy && !locked && !reloadPending);

    if (locked) {
        std::function<void()> retry;
        if (!busy) {
            QPointer<AccountWorkspaceController> guarded = controller_;
            retry = [guarded] {
                if (guarded)
                    startDetached(guarded->useOffline(), "Returning to the offline space");
            };
        }
        lockedNotice_->present(controller.error().value_or(kLockedText), retry);
    }
    lockedNotice_->setVisible(locked);

    const bool showReload = reloadPending && !locked && !busy;
    if (showReload) {
        QPointer<AccountWorkspaceController> guarded = controller_;
        reloadNotice_->present(controller.reloadMessage().value_or(kReloadingText), [guarded] {
            if (guarded)
                startDetached(guarded->retryAutoSyncReload(), "Re-reading the views");
        });
    }
    reloadNotice_->setVisible(showReload);

    busyLayer_->setVisible(busy);
    lockedNotice_->raise();
    reloadNotice_->raise();
    busyLayer_->raise();
}

void WorkspaceBootstrap::dropPageStack()
{
    if (stack_) {
        // The whole old stack goes, with every page that was pushed on it.
        static_cast<QGridLayout*>(space_->layout())->removeWidget(stack_);
        stack_->hide();
        stack_->deleteLater();
        stack_ = nullptr;
    }
    if (observer_) {
        observer_->close();
        observer_->deleteLater();
        observer_ = nullptr;
    }
    shownGeneration_ = -1;
}

void WorkspaceBootstrap::holdInput(bool hold)
{
    if (hold == inputHeld())
        return;
    if (hold) {
        inputHold_ = new InputHold(window(), this);
        return;
    }
    // Delivered only onto the space that opened: a refused one took its pages with it.
    const bool deliver = controller_ && controller_->bundle() && !controller_->locked();
    InputHold* releasing = static_cast<InputHold*>(inputHold_.data());
    inputHold_ = nullptr;
    const qsizetype held = releasing->release(deliver);
    // For the start-up benchmark's reader: how long the first page waited for its space.
    qCInfo(lcStartup, "Start's checks ended at %lld ns, %lld held events %s.",
           static_cast<long long>(QDeadlineTimer::current().deadlineNSecs()), static_cast<long long>(held),
           deliver ? "delivered" : "dropped");
}

bool WorkspaceBootstrap::inputHeld() const
{
    return inputHold_ && static_cast<const InputHold*>(inputHold_.data())->holding();
}

void WorkspaceBootstrap::buildPageStack(int generation)
{
    dropPageStack();
    shownGeneration_ = generation;
    auto* layers = static_cast<QGridLayout*>(space_->layout());
    QPointer<AccountWorkspaceController> controller = controller_;
    controller->setAutoSyncNavigationSafe(false);
    observer_ = new AutoSyncNavigationObserver(
        [controller](bool safe) {
            if (controller)
                controller->setAutoSyncNavigationSafe(safe);
        },
        environment_->timers(), this);

    auto* stack = new PageStack(space_);
    stack_ = stack;
    observer_->observe(*stack);
    stack->setBackGuard([this, generation] { return backAllowed(generation); });
    layers->addWidget(stack, 0, 0);

    const WorkspaceBundle* bundle = controller->bundle();
    QWidget* first = nullptr;
    // Made inside the stack, so that the page's widgets are styled once.
    if (controller->needsWelcome() && bundle && bundle->space.isOffline())
        first = new WelcomeScreen(*controller, pages_, stack);
    else
        first = pages_.space(*controller, pages_, stack);
    stack->push(first);
    stack->show();
    watchFirstPage(first);
}

void WorkspaceBootstrap::watchFirstPage(QWidget* page)
{
    if (firstPageWatched_)
        return;
    firstPageWatched_ = true;
    firstPage_ = page;
    QPointer<WorkspaceBootstrap> self(this);
    new FirstPaintWatch(page, [self] {
        if (self)
            self->firstPageDrawn();
    });
    firstPageLimit_ = environment_->timers().start(kFirstPageLimit, false, [self] {
        if (self)
            self->firstPageDrawn();
    });
}

void WorkspaceBootstrap::firstPageDrawn()
{
    if (firstPageShown_)
        return;
    firstPageShown_ = true;
    firstPageLimit_.reset();
    qCInfo(lcStartup, "First page drawn at %lld ns.",
           static_cast<long long>(QDeadlineTimer::current().deadlineNSecs()));
    if (lcStartup().isInfoEnabled())
        reportFirstPage();
    Q_EMIT firstPageReady();
}

void WorkspaceBootstrap::reportFirstPage() const
{
    // What the benchmark checks it timed: the page, the section a screen reader hears as the
    // current one (none on a page without sections) and the tasks the page was built over.
    QString section;
    if (firstPage_) {
        for (const QAbstractButton* entry : firstPage_->findChildren<QAbstractButton*>()) {
            if (entry->isVisible() && entry->accessibleDescription() == QStringLiteral("当前页面")) {
                section = entry->accessibleName();
                break;
            }
        }
    }
    const WorkspaceBundle* bundle = controller_ ? controller_->bundle() : nullptr;
    const qsizetype tasks = bundle && bundle->taskController ? bundle->taskController->tasks().size() : 0;
    qCInfo(lcStartup, "First page shown: %s, %s, %lld tasks.",
           qPrintable(firstPage_ ? firstPage_->objectName() : QStringLiteral("none")), qPrintable(section),
           static_cast<long long>(tasks));
}

bool WorkspaceBootstrap::backAllowed(int generation) const
{
    return controller_ && isVisible() && controller_->viewGeneration() == generation && shownGeneration_ == generation
           && !controller_->busy() && !controller_->locked() && !controller_->reloadPending();
}

bool WorkspaceBootstrap::handleBack()
{
    if (!stack_ || !controller_ || !controller_->bundle())
        return false;
    return stack_->requestBack();
}

void WorkspaceBootstrap::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::BackButton) {
        handleBack();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void WorkspaceBootstrap::lifecycleChanged(Qt::ApplicationState state)
{
    lifecycleKnown_ = true;
    lifecycleState_ = state;
    if (!controller_)
        return;
    const bool resumed = state == Qt::ApplicationActive;
    controller_->setForeground(resumed);
    if (resumed)
        controller_->refreshReminders();
}

} // namespace velorin
