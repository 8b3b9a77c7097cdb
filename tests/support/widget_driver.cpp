/*
 * Drives real widgets the way a user would: finds a control by objectName, reads its text or
 * state, and sends it clicks, keys, committed text or wheel turns. A lookup that finds nothing
 * records a test failure and hands back a harmless value, so the test can carry on. The tab walk,
 * the outside click and the wheel turn run flushEvents themselves; after the other input helpers
 * the caller runs it when layout or deferred deletions matter.
 */
#include "support/widget_driver.h"

#include <QAbstractButton>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStringList>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

namespace velorin::test {

namespace {

QWidget* requiredControl(const QWidget* root, const QString& name)
{
    QWidget* widget = root ? findByName(root, name) : nullptr;
    if (!widget)
        ADD_FAILURE() << "no control named " << name.toStdString();
    return widget;
}

} // namespace

QString controlText(const QWidget* root, const QString& name)
{
    QWidget* widget = requiredControl(root, name);
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* field = qobject_cast<QLineEdit*>(widget))
        return field->text();
    // A missing control was already reported by requiredControl, so only an existing one of
    // another type fails here.
    if (widget)
        ADD_FAILURE() << name.toStdString() << " has no text";
    return QStringLiteral("<no text: %1>").arg(name);
}

bool controlEnabled(const QWidget* root, const QString& name)
{
    const QWidget* widget = requiredControl(root, name);
    return widget && widget->isEnabled();
}

bool controlChecked(const QWidget* root, const QString& name)
{
    // The cast passes null through, so a missing control and one that is not a button both answer
    // false.
    const auto* button = qobject_cast<const QAbstractButton*>(requiredControl(root, name));
    return button && button->isChecked();
}

QString allText(const QWidget* root)
{
    QStringList texts;
    // isVisible also rules out a label whose parent is hidden. Labels come before buttons, so the
    // order is not that of the screen.
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisible())
            texts.append(label->text());
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>())
        if (button->isVisible())
            texts.append(button->text());
    return texts.join(u'\n');
}

void flushEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Plain event processing can leave deferred deletions queued when no outer event loop runs, so
    // they are asked for by type. The last pass handles what the destructors posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void clickCentre(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

bool clickByName(const QWidget* root, const QString& name)
{
    QWidget* widget = findByName(root, name);
    if (!widget) {
        ADD_FAILURE() << "no widget named " << name.toStdString();
        return false;
    }
    // findByName prefers a visible match, so a hidden one here means that no child of that name is
    // shown.
    if (!widget->isVisible()) {
        ADD_FAILURE() << "widget " << name.toStdString() << " is hidden";
        return false;
    }
    clickCentre(widget);
    return true;
}

void typeText(QWidget* widget, const QString& text)
{
    QWidget* target = widget->focusProxy() ? widget->focusProxy() : widget;
    // A field made of parts (a line and its picker button) takes text in its line.
    if (target->focusPolicy() == Qt::NoFocus) {
        if (auto* line = target->findChild<QLineEdit*>())
            target = line;
    }
    target->setFocus(Qt::OtherFocusReason);
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(target, &event);
}

void pressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(widget, key, modifiers);
}

// Only neighbouring repeats are merged: controls in rows A, A, B give [A, B], while a walk that
// wraps round to A before limit gives [A, B, A].
QStringList tabThroughRows(const QScrollArea* scroll, const std::function<QString(QWidget*)>& rowOf, bool forward,
                           int limit)
{
    QStringList met;
    QWidget* focused = QApplication::focusWidget();
    if (focused && !rowOf(focused).isEmpty())
        met.append(rowOf(focused));
    for (int press = 0; press < limit && focused; ++press) {
        QTest::keyClick(focused, forward ? Qt::Key_Tab : Qt::Key_Backtab);
        flushEvents();
        focused = QApplication::focusWidget();
        const QString row = focused ? rowOf(focused) : QString();
        if (row.isEmpty())
            break;
        // mapTo needs the viewport to be an ancestor of the focused widget, so rowOf must name a
        // row only for widgets inside this scroll area. Partly visible is enough, as the
        // rectangles need only intersect.
        const QRect box(focused->mapTo(scroll->viewport(), QPoint(0, 0)), focused->size());
        EXPECT_TRUE(scroll->viewport()->rect().intersects(box)) << row.toStdString();
        if (met.isEmpty() || met.last() != row)
            met.append(row);
    }
    return met;
}

void clickOutside(const QWidget* dialog)
{
    const QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    // windowHandle is null until the owner has a native window, so the owner must have been shown
    // first.
    if (!owner || !owner->windowHandle()) {
        ADD_FAILURE() << "the dialog has no owner window to click on";
        return;
    }
    // The owner's corner, which no centred dialog covers.
    const QPoint local(4, 4);
    QWindow* window = owner->windowHandle();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, local);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, local);
    flushEvents();
}

bool waitUntilClosed(const QPointer<QWidget>& dialog, int timeoutMs)
{
    // The lambda reads the caller's QPointer on every poll, and that turns null when the dialog is
    // deleted, so closing and deletion both end the wait.
    return QTest::qWaitFor([&dialog] { return !dialog || !dialog->isVisible(); }, timeoutMs);
}

void turnWheel(QWidget* widget, int notches)
{
    QWidget* window = widget->window();
    const QPoint inWindow = widget->mapTo(window, widget->rect().center());
    QWidget* under = window->childAt(inWindow);
    if (!under)
        under = window;
    const QPointF local = under->mapFrom(window, inWindow);
    // Qt counts 120 units for one notch of a common wheel, so notches = -2 gives an angle delta of
    // -240.
    QWheelEvent wheel(local, window->mapToGlobal(QPointF(inWindow)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Through notify itself: sendEvent would mark it as the program's own.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QCoreApplication::instance()->notify(under, &wheel);
    flushEvents();
}

} // namespace velorin::test

