#include "ui/widgets/scroll_reveal.h"

#include <QCoreApplication>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace velorin {

void revealInScrollArea(QScrollArea* area, QWidget* target, RevealOptions options)
{
    if (!area || !target || !area->widget() || !area->widget()->isAncestorOf(target))
        return;
    // Positions and the scroll range as the pending layout work leaves them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar* bar = area->verticalScrollBar();
    QWidget* viewport = area->viewport();
    const int top = target->mapTo(area->widget(), QPoint(0, 0)).y();
    const int shownTop = bar->value();
    const int height = viewport->height();
    if (options.onlyWhenHidden && top >= shownTop && top + target->height() <= shownTop + height)
        return;
    const int wanted = std::clamp(top - int(options.alignment * height), bar->minimum(), bar->maximum());
    // A reveal that is still running goes: the newest block wins.
    const auto running =
        bar->findChildren<QPropertyAnimation*>(QStringLiteral("scroll-reveal"), Qt::FindDirectChildrenOnly);
    for (QPropertyAnimation* old : running) {
        old->setObjectName(QString());
        old->stop();
    }
    if (options.durationMs <= 0 || wanted == shownTop) {
        bar->setValue(wanted);
        return;
    }
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setObjectName(QStringLiteral("scroll-reveal"));
    animation->setDuration(options.durationMs);
    animation->setStartValue(shownTop);
    animation->setEndValue(wanted);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace velorin
