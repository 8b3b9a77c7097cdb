#include "ui/widgets/accessible_scroll_area.h"

#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QScrollBar>

namespace velorin {

namespace {

// The same children Qt shows for a scroll area (the viewport, then the holders of the scroll bars
// in view, then a corner widget in view), every index checked against them as they are now.
class AccessibleScrollArea : public QAccessibleWidget {
public:
    explicit AccessibleScrollArea(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

    bool isValid() const override { return QAccessibleWidget::isValid() && area() && area()->viewport(); }

    int childCount() const override { return int(shownChildren().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QWidgetList children = shownChildren();
        if (index < 0 || index >= children.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        return int(shownChildren().indexOf(qobject_cast<QWidget*>(child->object())));
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint point(x, y);
        if (!area() || !area()->isVisible() || !rect().contains(point))
            return nullptr;
        for (QWidget* child : shownChildren()) {
            if (QRect(child->mapToGlobal(QPoint(0, 0)), child->size()).contains(point))
                return QAccessible::queryAccessibleInterface(child);
        }
        return nullptr;
    }

private:
    QAbstractScrollArea* area() const { return static_cast<QAbstractScrollArea*>(object()); }

    QWidgetList shownChildren() const
    {
        QWidgetList children;
        const QAbstractScrollArea* scrollArea = area();
        if (!scrollArea)
            return children;
        if (QWidget* viewport = scrollArea->viewport())
            children.append(viewport);
        // A scroll bar sits in a holder of its own, which also carries any widgets added beside it.
        for (const QScrollBar* bar : {scrollArea->horizontalScrollBar(), scrollArea->verticalScrollBar()}) {
            if (bar && bar->isVisible() && bar->parentWidget())
                children.append(bar->parentWidget());
        }
        if (QWidget* corner = scrollArea->cornerWidget(); corner && corner->isVisible())
            children.append(corner);
        return children;
    }
};

QAccessibleInterface* scrollAreaFactory(const QString& className, QObject* object)
{
    // Only where Qt would use its plain scroll-area interface: text edits and item views keep theirs,
    // since their own class names come first on the way up.
    if (className != QLatin1String("QScrollArea") && className != QLatin1String("QAbstractScrollArea"))
        return nullptr;
    auto* area = qobject_cast<QAbstractScrollArea*>(object);
    return area ? new AccessibleScrollArea(area) : nullptr;
}

} // namespace

void installAccessibleScrollAreas()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&scrollAreaFactory);
}

} // namespace velorin
