/*
 * Mirrors the pages of an observed stack in a list and reports true only after that list has held
 * one page for the settle time. Each handler edits the list and ends in update(), which reports
 * false and starts the wait again. After close() the callback gets no further calls.
 */
#include "ui/sync/auto_sync_navigation_observer.h"

#include "platform/timer_source.h"
#include "ui/widgets/page_stack.h"

namespace velorin {

AutoSyncNavigationObserver::AutoSyncNavigationObserver(std::function<void(bool)> onSafe, TimerSource& timers,
                                                       QObject* parent)
    : QObject(parent), onSafe_(std::move(onSafe)), timers_(timers)
{
}

AutoSyncNavigationObserver::~AutoSyncNavigationObserver() = default;

void AutoSyncNavigationObserver::observe(PageStack& stack)
{
    connect(&stack, &PageStack::pagePushed, this, &AutoSyncNavigationObserver::pushed);
    connect(&stack, &PageStack::pagePopped, this, &AutoSyncNavigationObserver::popped);
    connect(&stack, &PageStack::pageRemoved, this, &AutoSyncNavigationObserver::removed);
    connect(&stack, &PageStack::pageReplaced, this, &AutoSyncNavigationObserver::replaced);
}

void AutoSyncNavigationObserver::pushed(QWidget* page)
{
    routes_.append(page);
    update();
}

void AutoSyncNavigationObserver::popped(QWidget* page)
{
    routes_.removeOne(page);
    update();
}

void AutoSyncNavigationObserver::removed(QWidget* page)
{
    routes_.removeOne(page);
    update();
}

void AutoSyncNavigationObserver::replaced(QWidget* newPage, QWidget* oldPage)
{
    // A null or unlisted old page turns the replacement into an append; otherwise the new page
    // takes over the slot and the count stays as it was.
    const qsizetype index = oldPage ? routes_.indexOf(oldPage) : -1;
    if (index >= 0)
        routes_[index] = newPage;
    else
        routes_.append(newPage);
    update();
}

void AutoSyncNavigationObserver::close()
{
    closed_ = true;
    timer_.reset();
}

void AutoSyncNavigationObserver::update()
{
    timer_.reset();
    if (closed_)
        return;
    // False goes out before the count is tested, so even a pop back to the first page counts as
    // unsafe until the wait ends.
    onSafe_(false);
    if (routes_.size() != 1)
        return;
    timer_ = timers_.start(kSettleTime, false, [this] {
        if (!closed_ && routes_.size() == 1)
            onSafe_(true);
    });
}

}  // namespace velorin
