#include "ui/widgets/scroll_reveal.h"

#include "ui/widgets/focus_order.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace velorin {

namespace {

// Where the scroll bar stands when target's top is where the options put it, as the area is laid
// out now.
int revealedValue(const QScrollArea* area, const QWidget* target, const RevealOptions& options)
{
    const QScrollBar* bar = area->verticalScrollBar();
    const int top = target->mapTo(area->widget(), QPoint(0, 0)).y();
    return std::clamp(top - int(options.alignment * area->viewport()->height()), bar->minimum(), bar->maximum());
}

} // namespace

void revealInScrollArea(QScrollArea* area, QWidget* target, RevealOptions options)
{
    if (!area || !target || !area->widget() || !area->widget()->isAncestorOf(target))
        return;
    // Positions and the scroll range as the pending layout work leaves them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar* bar = area->verticalScrollBar();
    const int top = target->mapTo(area->widget(), QPoint(0, 0)).y();
    const int shownTop = bar->value();
    const int height = area->viewport()->height();
    if (options.onlyWhenHidden && top >= shownTop && top + target->height() <= shownTop + height)
        return;
    const int wanted = revealedValue(area, target, options);
    // A reveal that is still running goes: the newest block wins.
    const auto running =
        bar->findChildren<QPropertyAnimation*>(QStringLiteral("scroll-reveal"), Qt::FindDirectChildrenOnly);
    for (QPropertyAnimation* old : running) {
        old->setObjectName(QString());
        old->stop();
    }
    if (options.durationMs <= 0) {
        bar->setValue(wanted);
        return;
    }
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setObjectName(QStringLiteral("scroll-reveal"));
    animation->setDuration(options.durationMs);
    animation->setStartValue(shownTop);
    animation->setEndValue(wanted);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    // Widgets just added above the block may still be shown and laid out while the page scrolls
    // (a layout shows them a turn later, later still on a busy machine): every step aims at where
    // the block is then, and the last one lands there.
    QPointer<QScrollArea> watchedArea(area);
    QPointer<QWidget> watchedTarget(target);
    const auto aim = [animation, watchedArea, watchedTarget, options] {
        if (!watchedArea || !watchedTarget || !watchedArea->widget() ||
            !watchedArea->widget()->isAncestorOf(watchedTarget))
            return;
        const int now = revealedValue(watchedArea, watchedTarget, options);
        if (animation->endValue().toInt() != now)
            animation->setEndValue(now);
    };
    QObject::connect(animation, &QVariantAnimation::valueChanged, animation, aim);
    QObject::connect(animation, &QAbstractAnimation::finished, bar, [animation, bar, aim] {
        // A reveal replaced by a newer one stops without its name.
        if (animation->objectName().isEmpty())
            return;
        aim();
        bar->setValue(animation->endValue().toInt());
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

namespace {

// Watches the area's viewport: a resize that comes with a new window size brings the focused
// control back into view once the page is laid out for that size.
class FocusKeeper : public QObject {
public:
    explicit FocusKeeper(QScrollArea* area) : QObject(area), area_(area)
    {
        setObjectName(QStringLiteral("keep-focus-in-view"));
        area->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && area_ && watched == area_->viewport()) {
            const QSize window = area_->window()->size();
            if (window != windowSize_) {
                // The first size is where the page starts, not a change.
                const bool resized = windowSize_.isValid();
                windowSize_ = window;
                if (resized && !pending_) {
                    pending_ = true;
                    QMetaObject::invokeMethod(this, &FocusKeeper::reveal, Qt::QueuedConnection);
                }
            }
        }
        return false;
    }

private:
    void reveal()
    {
        pending_ = false;
        QWidget* body = area_ ? area_->widget() : nullptr;
        if (!body)
            return;
        // The page as it flows at the new width: wrapped texts and rows placed by their layouts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QWidget* focused = area_->window()->focusWidget();
        if (focused && body->isAncestorOf(focused) && focused->isVisible())
            focusorder::reveal(focused);
    }

    QPointer<QScrollArea> area_;
    QSize windowSize_;
    bool pending_ = false;
};

} // namespace

void keepFocusInView(QScrollArea* area)
{
    if (area && !area->findChild<FocusKeeper*>(QStringLiteral("keep-focus-in-view"), Qt::FindDirectChildrenOnly))
        new FocusKeeper(area);
}

} // namespace velorin
