#pragma once

#include "ui/shell/workspace_pages.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace velorin {

class AccountWorkspaceController;
class AutoSyncNavigationObserver;
class BusyIndicator;
class PageStack;
class TimerHandle;
class WorkspaceEnvironment;

// A full page showing either only a progress indicator or a text with a "重试" button.
class NoticePage : public QWidget {
    Q_OBJECT
public:
    // Object names of the parts are the prefix followed by "-loading", "-text" and "-retry".
    explicit NoticePage(const QString& prefix, QWidget* parent = nullptr);

    // No text: only the progress indicator. A text: the text and "重试", disabled without retry.
    void present(const std::optional<QString>& text, std::function<void()> retry);

private:
    void buildMessage();

    BusyIndicator* indicator_;
    QWidget* message_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* retry_ = nullptr;
    std::function<void()> action_;
};

// The modal layer over everything while the workspace is busy: a barrier that taps cannot pass
// and a card with a progress indicator and "正在处理，请稍候…".
class BusyLayer : public QWidget {
    Q_OBJECT
public:
    explicit BusyLayer(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The one view that is always on screen: it builds the run's services and the workspace
// controller, then shows exactly one of a loading indicator, a start-up failure notice with
// "重试", or the page stack of the open data space with its locked, reload and busy overlays.
class WorkspaceBootstrap : public QWidget {
    Q_OBJECT
public:
    // The running program: the platform's services and the stand-in pages.
    explicit WorkspaceBootstrap(QWidget* parent = nullptr);
    WorkspaceBootstrap(std::unique_ptr<WorkspaceEnvironment> environment, WorkspacePages pages,
                       QWidget* parent = nullptr);
    // Shuts the controller down (continuing on its own) and disposes it.
    ~WorkspaceBootstrap() override;

    AccountWorkspaceController* controller() const;
    // The nested page stack of the open space, or none.
    PageStack* pageStack() const;
    AutoSyncNavigationObserver* observer() const;

    // The system back request (Alt+Left, the Back key or mouse button, a page's back button).
    bool handleBack();

    // Completes once the UI has drawn its pending frame.
    static QCoro::Task<> waitForEndOfFrame();

    // Whether the first page of the run (welcome or home) has been drawn.
    bool firstPageShown() const { return firstPageShown_; }
    // Whether the window's input is held: the start's first page is up while its space's owner
    // checks run. What is done meanwhile is delivered once they end (dropped only when the space
    // is refused).
    bool inputHeld() const;

Q_SIGNALS:
    // The first page of the run (welcome or home) has been drawn, or did not get drawn in time
    // (a window started hidden); the work held back for it may start.
    void firstPageReady();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QCoro::Task<> open();
    void rebuild();
    void rebuildOpenSpace();
    void buildPageStack(int generation);
    bool backAllowed(int generation) const;
    void lifecycleChanged(Qt::ApplicationState state);
    void watchFirstPage(QWidget* page);
    void firstPageDrawn();
    void reportFirstPage() const;
    void holdInput(bool hold);
    void dropPageStack();

    std::unique_ptr<WorkspaceEnvironment> environment_;
    WorkspacePages pages_;
    QPointer<AccountWorkspaceController> controller_;
    std::optional<QString> error_;
    int shownGeneration_ = -1;
    bool opening_ = false;
    bool lifecycleKnown_ = false;
    bool firstPageWatched_ = false;
    // The first page, for the start-up benchmark's line of what was drawn.
    QPointer<QWidget> firstPage_;
    bool firstPageShown_ = false;
    std::unique_ptr<TimerHandle> firstPageLimit_;
    Qt::ApplicationState lifecycleState_ = Qt::ApplicationActive;

    QStackedLayout* modes_;
    NoticePage* startNotice_;
    QWidget* space_;
    QPointer<PageStack> stack_;
    QPointer<AutoSyncNavigationObserver> observer_;
    QPointer<QObject> inputHold_;
    NoticePage* lockedNotice_;
    NoticePage* reloadNotice_;
    BusyLayer* busyLayer_;
};

} // namespace velorin
