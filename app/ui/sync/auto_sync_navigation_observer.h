#pragma once

#include <QList>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace velorin {

class PageStack;
class TimerHandle;
class TimerSource;

// Watches the workspace's page stack and reports navigation as safe for automatic cloud applies
// only after the stack has shown nothing but its first page for 500 ms.
class AutoSyncNavigationObserver : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSettleTime{500};

    AutoSyncNavigationObserver(std::function<void(bool)> onSafe, TimerSource& timers, QObject* parent = nullptr);
    ~AutoSyncNavigationObserver() override;

    // Follows the four events of a stack.
    void observe(PageStack& stack);

    void pushed(QWidget* page);
    void popped(QWidget* page);
    void removed(QWidget* page);
    void replaced(QWidget* newPage, QWidget* oldPage);
    // A closed observer never reports safe again.
    void close();

    int routeCount() const { return int(routes_.size()); }

private:
    void update();

    std::function<void(bool)> onSafe_;
    TimerSource& timers_;
    QList<QWidget*> routes_;
    std::unique_ptr<TimerHandle> timer_;
    bool closed_ = false;
};

} // namespace velorin
