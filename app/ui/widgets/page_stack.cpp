#include "ui/widgets/page_stack.h"

#include "platform/async_event.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/page_scaffold.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QStackedLayout>

namespace velorin {

PageStack::PageStack(QWidget* parent) : QWidget(parent), layout_(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("pageStack"));
    layout_->setContentsMargins(0, 0, 0, 0);
}

PageStack::~PageStack()
{
    // Whoever awaits a page learns that it will never pop with a value.
    for (Entry& entry : pages_)
        finish(entry, QVariant());
}

PageStack* PageStack::of(const QWidget* widget)
{
    for (QWidget* parent = widget ? widget->parentWidget() : nullptr; parent; parent = parent->parentWidget()) {
        if (auto* stack = qobject_cast<PageStack*>(parent))
            return stack;
    }
    return nullptr;
}

QWidget* PageStack::top() const { return pages_.isEmpty() ? nullptr : pages_.last().page; }

QList<QWidget*> PageStack::pages() const
{
    QList<QWidget*> list;
    for (const Entry& entry : pages_)
        list.append(entry.page);
    return list;
}

void PageStack::rememberFocus()
{
    if (pages_.isEmpty())
        return;
    QWidget* focused = QApplication::focusWidget();
    Entry& below = pages_.last();
    below.focus = focused && below.page->isAncestorOf(focused) ? focused : nullptr;
}

void PageStack::showPage(QWidget* page)
{
    layout_->setCurrentWidget(page);
    // A page shown again gives the focus back to the control that had it (the one that opened
    // the page above), so keyboard users go on where they were.
    for (const Entry& entry : std::as_const(pages_)) {
        if (entry.page != page)
            continue;
        if (QWidget* back = entry.focus; back && back->isVisible() && back->isEnabled()) {
            back->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // Straight to the control the page forwards its focus to, if any, so that the page never holds
    // it; else to its first control or its title, so that a screen reader reads where it landed.
    focusorder::giveFocus(entryFocus(page), Qt::OtherFocusReason);
}

QWidget* PageStack::entryFocus(QWidget* page)
{
    return pageEntryFocus(page);
}

bool PageStack::focusNextPrevChild(bool next)
{
    // A control of a page disabled while its controller works keeps the focus.
    if (focusorder::keepsDisabledFocus(this))
        return true;
    return QWidget::focusNextPrevChild(next);
}

void PageStack::keyPressEvent(QKeyEvent* event)
{
    // What reaches the stack went unanswered by the page: a focused push button (outside a dialog,
    // no default button), a tool button or a tile.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    if (enter && !(event->modifiers() & ~Qt::KeypadModifier) && button && !button->isCheckable()
        && button->isEnabled() && button->isVisible() && PageStack::of(button) == this) {
        event->accept();
        button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PageStack::finish(Entry& entry, const QVariant& result)
{
    if (entry.result)
        *entry.result = result;
    if (entry.done)
        entry.done->set();
}

void PageStack::discard(QWidget* page)
{
    layout_->removeWidget(page);
    page->hide();
    page->deleteLater();
}

void PageStack::push(QWidget* page)
{
    rememberFocus();
    pages_.append(Entry{page, nullptr, nullptr});
    layout_->addWidget(page);
    showPage(page);
    Q_EMIT pagePushed(page);
}

QCoro::Task<QVariant> PageStack::pushForResult(QWidget* page)
{
    auto done = std::make_shared<AsyncEvent>();
    auto result = std::make_shared<QVariant>();
    rememberFocus();
    pages_.append(Entry{page, done, result});
    layout_->addWidget(page);
    showPage(page);
    Q_EMIT pagePushed(page);
    // Only the shared event and value are touched after the wait, never the stack.
    auto waiting = AsyncEvent::wait(done);
    co_await waiting;
    co_return *result;
}

bool PageStack::pop(const QVariant& result)
{
    if (pages_.size() <= 1)
        return false;
    Entry entry = pages_.takeLast();
    showPage(pages_.last().page);
    discard(entry.page);
    finish(entry, result);
    Q_EMIT pagePopped(entry.page);
    return true;
}

void PageStack::remove(QWidget* page)
{
    for (qsizetype i = 0; i < pages_.size(); ++i) {
        if (pages_[i].page != page)
            continue;
        Entry entry = pages_.takeAt(i);
        if (!pages_.isEmpty())
            showPage(pages_.last().page);
        discard(entry.page);
        finish(entry, QVariant());
        Q_EMIT pageRemoved(entry.page);
        return;
    }
}

void PageStack::replace(QWidget* oldPage, QWidget* newPage)
{
    for (Entry& entry : pages_) {
        if (entry.page != oldPage)
            continue;
        Entry previous = entry;
        entry = Entry{newPage, nullptr, nullptr};
        layout_->addWidget(newPage);
        showPage(pages_.last().page);
        discard(oldPage);
        finish(previous, QVariant());
        Q_EMIT pageReplaced(newPage, oldPage);
        return;
    }
}

bool PageStack::requestBack()
{
    if (backGuard_ && !backGuard_())
        return false;
    if (const QWidget* page = top(); page && page->property(kBlocksBack).toBool())
        return false;
    return pop();
}

} // namespace velorin
