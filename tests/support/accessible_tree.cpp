/*
 * Walks the accessibility tree that Qt exposes to assistive tools, so tests can look at the
 * interface the way a screen reader does. collect() flattens the tree from the application object
 * down; all() returns that list and shown() filters it. find(), readsText() and dump() search the
 * shown nodes, while reaches() also counts hidden ones. Every call walks the tree again, and the
 * returned interfaces are not owned by the caller. A QApplication must exist.
 */
#include "support/accessible_tree.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace velorin::test {

namespace {

void collect(QAccessibleInterface* node, QList<QAccessibleInterface*>& out, int depth)
{
    // Guards against a cycle in a broken tree.
    if (!node || !node->isValid() || depth > 200)
        return;
    // Adding the node before its children puts parents first and keeps siblings in order, which
    // decides the match find() returns.
    out.append(node);
    const int count = node->childCount();
    for (int i = 0; i < count; ++i)
        collect(node->child(i), out, depth + 1);
}

bool isShown(QAccessibleInterface* node)
{
    if (!node || !node->isValid())
        return false;
    const QAccessible::State state = node->state();
    if (state.invisible)
        return false;
    // For a widget, isVisible() is also false when an ancestor is hidden. Nodes without a widget,
    // such as item view cells, are judged by the state flag alone.
    if (auto* widget = qobject_cast<QWidget*>(node->object()))
        return widget->isVisible();
    return true;
}

// Counts the steps up to the root, so the application has depth 0 and its windows depth 1. A null
// node also gives 0, and the cap ends the loop if parents form a cycle.
int depthOf(QAccessibleInterface* node)
{
    int depth = 0;
    for (QAccessibleInterface* up = node ? node->parent() : nullptr; up && depth < 200; up = up->parent())
        ++depth;
    return depth;
}

} // namespace

QList<QAccessibleInterface*> AccessibleTree::all()
{
    QList<QAccessibleInterface*> out;
    collect(QAccessible::queryAccessibleInterface(qApp), out, 0);
    return out;
}

QList<QAccessibleInterface*> AccessibleTree::shown()
{
    QList<QAccessibleInterface*> out;
    const auto everything = all();
    for (QAccessibleInterface* node : everything) {
        if (isShown(node))
            out.append(node);
    }
    return out;
}

// Takes the application's direct children without a visibility check, so hidden windows may be
// among them.
QList<QAccessibleInterface*> AccessibleTree::windows()
{
    QList<QAccessibleInterface*> out;
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    if (!application)
        return out;
    for (int i = 0; i < application->childCount(); ++i) {
        if (QAccessibleInterface* window = application->child(i))
            out.append(window);
    }
    return out;
}

QAccessibleInterface* AccessibleTree::find(const QString& name, QAccessible::Role role)
{
    const auto nodes = shown();
    for (QAccessibleInterface* node : nodes) {
        // The name must match exactly, including case. NoRole acts as a wildcard for the role, and
        // the first match in tree order wins.
        if (node->text(QAccessible::Name) == name && (role == QAccessible::NoRole || node->role() == role))
            return node;
    }
    return nullptr;
}

bool AccessibleTree::reaches(const QObject* object)
{
    // Uses all() because the question is whether the object is attached to the tree, not whether
    // it is on screen.
    const auto nodes = all();
    return std::any_of(nodes.cbegin(), nodes.cend(),
                       [object](QAccessibleInterface* node) { return node->object() == object; });
}

bool AccessibleTree::readsText(const QString& text)
{
    const auto nodes = shown();
    // The text must lie within one name, description or value; a phrase split over two nodes is
    // not found. An empty text matches as soon as any node is shown.
    return std::any_of(nodes.cbegin(), nodes.cend(), [&text](QAccessibleInterface* node) {
        return node->text(QAccessible::Name).contains(text) || node->text(QAccessible::Description).contains(text) ||
               node->text(QAccessible::Value).contains(text);
    });
}

QStringList AccessibleTree::actions(QAccessibleInterface* node)
{
    QAccessibleActionInterface* action = node ? node->actionInterface() : nullptr;
    return action ? action->actionNames() : QStringList();
}

bool AccessibleTree::act(QAccessibleInterface* node, const QString& name)
{
    QAccessibleActionInterface* action = node ? node->actionInterface() : nullptr;
    // False means the action was not offered, so nothing was triggered. True says only that it was
    // invoked, not what it achieved.
    if (!action || !action->actionNames().contains(name))
        return false;
    action->doAction(name);
    // QAbstractButton::animateClick clicks after a 100 ms timer.
    QTest::qWait(150);
    // Deletes objects that the action released with deleteLater(), so the next walk does not meet
    // them. The node itself may be gone by now; look it up again before using it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

QString AccessibleTree::dump()
{
    QString out;
    const auto nodes = shown();
    for (QAccessibleInterface* node : nodes) {
        // Two spaces per level: a node at depth 2 with role 0x2b, name Save and action Press reads
        // as four spaces, then 2b Save [Press]. Depth counts hidden ancestors too, so the
        // indentation can jump by more than one level.
        out += QString(depthOf(node) * 2, QLatin1Char(' '));
        out += QString::number(int(node->role()), 16) + QLatin1Char(' ') + node->text(QAccessible::Name);
        const QStringList names = actions(node);
        if (!names.isEmpty())
            out += QStringLiteral(" [") + names.join(QLatin1Char(',')) + QLatin1Char(']');
        out += QLatin1Char('\n');
    }
    return out;
}

} // namespace velorin::test
