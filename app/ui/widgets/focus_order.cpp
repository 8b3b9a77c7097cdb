#include "ui/widgets/focus_order.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QWidget>

#include <algorithm>

namespace velorin::focusorder {

namespace {

bool isStop(const QWidget* widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy() && widget->isEnabled();
}

// Every shown widget under the roots in reading order (the roots too), so that a focused
// widget that is no stop (a page holding the focus) still has its place.
class Walk {
public:
    // With a root, widgets count that show once the root does (a page about to be shown).
    explicit Walk(const QWidget* root = nullptr) : root_(root) {}

    void widget(QWidget* widget)
    {
        if (!widget || widget->isWindow() || !shows(widget) || seen_.contains(widget))
            return;
        seen_.insert(widget);
        order_.append(widget);
        if (QLayout* own = widget->layout())
            layout(own);
        // Children no layout places: overlays, lists that place their rows themselves.
        QList<QWidget*> loose;
        const auto children = widget->children();
        for (QObject* child : children) {
            auto* inner = qobject_cast<QWidget*>(child);
            if (inner && !seen_.contains(inner) && !inner->isWindow() && shows(inner))
                loose.append(inner);
        }
        std::stable_sort(loose.begin(), loose.end(), [](const QWidget* a, const QWidget* b) {
            const QPoint pa = a->pos();
            const QPoint pb = b->pos();
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        for (QWidget* inner : std::as_const(loose))
            this->widget(inner);
    }

    const QList<QWidget*>& order() const { return order_; }

private:
    bool shows(const QWidget* widget) const
    {
        return root_ ? widget == root_ || widget->isVisibleTo(root_) : widget->isVisible();
    }

    void layout(QLayout* layout)
    {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (!item)
                continue;
            if (QWidget* inner = item->widget())
                widget(inner);
            else if (QLayout* nested = item->layout())
                this->layout(nested);
        }
    }

    const QWidget* root_;
    QSet<QWidget*> seen_;
    QList<QWidget*> order_;
};

QList<QWidget*> walk(const QList<QWidget*>& roots)
{
    Walk walk;
    for (QWidget* root : roots)
        walk.widget(root);
    return walk.order();
}

} // namespace

QList<QWidget*> stops(const QList<QWidget*>& roots)
{
    QList<QWidget*> result;
    const QList<QWidget*> order = walk(roots);
    for (QWidget* widget : order) {
        if (isStop(widget))
            result.append(widget);
    }
    return result;
}

bool moveFocus(const QList<QWidget*>& roots, bool next)
{
    QWidget* focused = QApplication::focusWidget();
    if (!focused)
        return false;
    const QList<QWidget*> order = walk(roots);
    // The focused widget, or the nearest of its ancestors that has a place.
    qsizetype at = -1;
    for (QWidget* probe = focused; probe && at < 0; probe = probe->isWindow() ? nullptr : probe->parentWidget())
        at = order.indexOf(probe);
    if (at < 0)
        return false;
    const qsizetype count = order.size();
    for (qsizetype step = 1; step <= count; ++step) {
        QWidget* candidate = order[((next ? at + step : at - step) % count + count) % count];
        if (candidate == focused || !isStop(candidate))
            continue;
        candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        reveal(candidate);
        return true;
    }
    return false;
}

void reveal(QWidget* widget)
{
    for (QWidget* above = widget ? widget->parentWidget() : nullptr; above; above = above->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(above)) {
            if (area->widget() && area->widget()->isAncestorOf(widget))
                area->ensureWidgetVisible(widget, 8, 8);
        }
        if (above->isWindow())
            break;
    }
}

namespace {

constexpr char kForwardName[] = "focus-forward";

// Passes the focus a container is given on to its target. Its child, found by name.
class FocusForward : public QObject {
public:
    explicit FocusForward(QWidget* container) : QObject(container)
    {
        setObjectName(QLatin1String(kForwardName));
        container->installEventFilter(this);
    }

    QPointer<QWidget> target;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn && target && target->isEnabled() && target != watched) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            QPointer<QWidget> to(target);
            // After the event: the container's own focus change finishes first.
            QMetaObject::invokeMethod(
                this,
                [to, reason, watched] {
                    if (to && QApplication::focusWidget() == watched)
                        to->setFocus(reason);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

FocusForward* forwardOf(const QWidget* widget)
{
    return widget ? widget->findChild<FocusForward*>(QLatin1String(kForwardName), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

void forwardFocus(QWidget* container, QWidget* target)
{
    FocusForward* forward = forwardOf(container);
    if (!forward)
        forward = new FocusForward(container);
    forward->target = target;
}

QWidget* focusTarget(QWidget* widget)
{
    // A target may forward again (a page to a field made of parts).
    for (int depth = 0; widget && depth < 8; ++depth) {
        const FocusForward* forward = forwardOf(widget);
        if (!forward || !forward->target)
            break;
        widget = forward->target;
    }
    return widget;
}

void giveFocus(QWidget* widget, Qt::FocusReason reason)
{
    if (QWidget* target = focusTarget(widget))
        target->setFocus(reason);
}

namespace {

constexpr char kKeepName[] = "disabled-focus-keep";

// Follows a control that kept the focus while disabled. The disabling that asked is over once the
// control hears of it; from then on a request to move on (a Tab) moves the focus. Enabled again,
// the control takes the keyboard back if its window was activated meanwhile: Qt found it disabled
// then and gave the keyboard to nobody.
class DisabledFocusKeep : public QObject {
public:
    explicit DisabledFocusKeep(QWidget* control) : QObject(control), control_(control)
    {
        setObjectName(QLatin1String(kKeepName));
        control->installEventFilter(this);
    }

    // True when a move of the focus away from the control is to be refused now.
    bool refuses()
    {
        if (keeping_)
            return !settled_;
        keeping_ = true;
        settled_ = false;
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != control_ || event->type() != QEvent::EnabledChange || !keeping_)
            return false;
        if (!control_->isEnabled()) {
            settled_ = true;
            return false;
        }
        keeping_ = false;
        QWidget* window = control_->window();
        if (window->focusWidget() == control_ && window->isActiveWindow() && QApplication::focusWidget() != control_
            && control_->isVisible())
            control_->setFocus(Qt::OtherFocusReason);
        return false;
    }

private:
    QWidget* control_;
    bool keeping_ = false;
    bool settled_ = false;
};

} // namespace

bool keepsDisabledFocus(QWidget* asked)
{
    if (!asked)
        return false;
    QWidget* focused = asked->window()->focusWidget();
    if (!focused || focused->isEnabled() || !focused->isVisible())
        return false;
    if (focused != asked && !asked->isAncestorOf(focused))
        return false;
    auto* keep = focused->findChild<DisabledFocusKeep*>(QLatin1String(kKeepName), Qt::FindDirectChildrenOnly);
    if (!keep)
        keep = new DisabledFocusKeep(focused);
    return keep->refuses();
}

QWidget* firstControl(QWidget* root)
{
    if (!root)
        return nullptr;
    Walk walk(root);
    walk.widget(root);
    const QList<QWidget*>& order = walk.order();
    for (QWidget* candidate : order) {
        if (candidate != root && isStop(candidate) && !qobject_cast<QLabel*>(candidate))
            return candidate;
    }
    return nullptr;
}

bool holdsFocus(const QWidget* widget)
{
    if (!widget)
        return false;
    const QWidget* focused = widget->window()->focusWidget();
    return focused && (focused == widget || widget->isAncestorOf(focused));
}

} // namespace velorin::focusorder
