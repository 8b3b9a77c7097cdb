#pragma once

#include <QAccessible>

namespace velorin {

// With a screen reader listening, Qt may resolve and keep a widget's accessible object before the
// kit's factory can recognise the widget (while it is built, or before it is marked). Such an
// object goes, so that the next request finds the kit's interface Kit.
template <typename Kit> void claimAccessible(QObject* object)
{
    QAccessibleInterface* known = QAccessible::queryAccessibleInterface(object);
    if (known && !dynamic_cast<Kit*>(known))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
}

} // namespace velorin
