#include "support/window_width.h"

#include <QAbstractScrollArea>
#include <QRect>
#include <QWidget>

namespace velorin::test {

namespace {

// The scroll area whose viewport the widget is, if any.
const QAbstractScrollArea* areaOfViewport(const QWidget* widget)
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
    return area && area->viewport() == widget ? area : nullptr;
}

bool scrollsSideways(const QAbstractScrollArea* area, const QStringList& allowed)
{
    if (allowed.contains(area->objectName()))
        return true;
    // A page's column scrolls sideways only as a last resort, in a window its screen holds too
    // small: it is judged by its viewport.
    if (area->objectName() == QLatin1String("page-scroll"))
        return false;
    return area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
}

// Whether a viewport between the widget and the window lets its content scroll sideways: the
// content may then be wider than the window, the viewport may not.
bool insideSidewaysArea(const QWidget* widget, const QWidget& window, const QStringList& allowed)
{
    for (const QWidget* up = widget->parentWidget(); up && up != &window; up = up->parentWidget()) {
        if (const QAbstractScrollArea* area = areaOfViewport(up); area && scrollsSideways(area, allowed))
            return true;
    }
    return false;
}

QString describe(const QWidget* widget, const QRect& box)
{
    const QString key = widget->objectName().isEmpty() ? QStringLiteral("(no key)") : widget->objectName();
    return QStringLiteral("%1 (%2) from %3 to %4")
        .arg(key, QString::fromLatin1(widget->metaObject()->className()))
        .arg(box.left())
        .arg(box.left() + box.width());
}

} // namespace

QString longChineseTitle()
{
    const QString phrase = QStringLiteral("期末课程设计报告与答辩材料整理提交");
    QString title;
    while (title.size() < 120)
        title += phrase;
    return title.left(120);
}

QString longLatinTitle()
{
    QString title;
    while (title.size() < 120)
        title += QStringLiteral("Thermodynamics");
    return title.left(120);
}

QStringList widgetsPastWindowEdge(const QWidget& window, const QStringList& allowedSideways)
{
    QStringList found;
    const int width = window.width();
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->window() != &window || widget->width() <= 0 || widget->height() <= 0)
            continue;
        if (insideSidewaysArea(widget, window, allowedSideways))
            continue;
        const QRect box(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        if (box.left() < 0 || box.left() + box.width() > width)
            found.append(describe(widget, box));
    }
    return found;
}

bool shownInsideWidth(const QWidget& window, const QString& key)
{
    for (const QWidget* widget : window.findChildren<QWidget*>(key)) {
        if (!widget->isVisible() || widget->window() != &window)
            continue;
        const int left = widget->mapTo(&window, QPoint(0, 0)).x();
        if (left >= 0 && left + widget->width() <= window.width())
            return true;
    }
    return false;
}

} // namespace velorin::test
