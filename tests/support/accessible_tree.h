#pragma once

#include <QAccessible>
#include <QList>
#include <QString>
#include <QStringList>

class QObject;
class QWidget;

namespace velorin::test {

// The program as a screen reader reaches it: from the application's accessible object down
// through the top-level windows it lists (Qt leaves popup windows out), child by child.
class AccessibleTree {
public:
    // Every accessible object reachable from the application, depth first.
    static QList<QAccessibleInterface*> all();
    // Those of them that are shown (not invisible, not offscreen-hidden).
    static QList<QAccessibleInterface*> shown();
    // The top-level windows the application object lists.
    static QList<QAccessibleInterface*> windows();

    // The first shown object whose accessible name is name (and whose role is role, unless
    // role is NoRole); null when there is none.
    static QAccessibleInterface* find(const QString& name, QAccessible::Role role = QAccessible::NoRole);
    // True when the object for widget is reachable from the application.
    static bool reaches(const QObject* object);
    // True when some shown object's name, description or value contains text.
    static bool readsText(const QString& text);

    // The action names the object offers (Press, Toggle, SetFocus, …).
    static QStringList actions(QAccessibleInterface* node);
    // Runs the named action, as a screen reader's command would, and lets the event loop
    // deliver what it queued (an animated click lands after about 100 ms).
    static bool act(QAccessibleInterface* node, const QString& action);
    static bool press(QAccessibleInterface* node) { return act(node, QAccessibleActionInterface::pressAction()); }
    static bool toggle(QAccessibleInterface* node) { return act(node, QAccessibleActionInterface::toggleAction()); }

    // One line a shown object, indented by depth: role, name and actions. For failure messages.
    static QString dump();
};

} // namespace velorin::test
