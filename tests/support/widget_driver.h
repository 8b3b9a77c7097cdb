#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

class QScrollArea;

namespace velorin::test {

// Delivers posted events and deferred deletions, as an event loop turn would.
void flushEvents();

// The child with that objectName (its documented key), preferring a visible one: pages that
// were replaced may still wait for deletion. Null when there is none.
template <typename T = QWidget>
T* findByName(const QWidget* root, const QString& name)
{
    const auto all = root->findChildren<T*>(name);
    for (T* widget : all) {
        if (widget->isVisible())
            return widget;
    }
    return all.isEmpty() ? nullptr : all.first();
}

// The text of the named button, label or line edit, and whether that control is enabled or
// checked. A missing control fails the test and answers a text naming its key (or false), so that
// the test goes on to report it instead of crashing the whole test program.
QString controlText(const QWidget* root, const QString& name);
bool controlEnabled(const QWidget* root, const QString& name);
bool controlChecked(const QWidget* root, const QString& name);

// Clicks the centre of the named child with the left button; a missing or hidden child fails the
// test and answers false.
bool clickByName(const QWidget* root, const QString& name);
void clickCentre(QWidget* widget);

// Types text into the widget (or its focus proxy) as one input-method commit, the way Chinese
// arrives from an input method (QTest::keyClicks cannot type CJK).
void typeText(QWidget* widget, const QString& text);
// The texts of every shown label and button under root, one a line.
QString allText(const QWidget* root);
// Presses a key on the widget.
void pressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Walks a list with Tab (Shift+Tab when not forward) from the focused widget, at most limit key
// presses, while the focus stays on a row: rowOf names the row a focused widget belongs to (empty
// when none). Answers the rows met, in order, each once from where the focus started; a focused
// widget that does not show in the scroll area's viewport fails the test.
QStringList tabThroughRows(const QScrollArea* scroll, const std::function<QString(QWidget*)>& rowOf, bool forward,
                           int limit);

// A click on the owner's window outside the dialog, sent through the window system as a real
// click is, so that modality and popups apply to it.
void clickOutside(const QWidget* dialog);

// Turns the mouse wheel by notches (negative: towards the user, which scrolls down) with the
// pointer over the middle of the widget, delivered as the window system delivers a wheel: to the
// widget under the pointer, as an event from outside the program (which may give it the focus).
void turnWheel(QWidget* widget, int notches);

// The newest visible top-level dialog of that type, waiting (up to two seconds of event loop)
// for one to open; null when none did.
template <typename T = QDialog>
T* waitForDialog(int timeoutMs = 2000)
{
    T* found = nullptr;
    (void)QTest::qWaitFor(
        [&found] {
            const auto windows = QApplication::topLevelWidgets();
            for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
                if (auto* dialog = qobject_cast<T*>(*it); dialog && dialog->isVisible()) {
                    found = dialog;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

// Waits (event loop, up to two seconds) until the dialog has closed or been deleted.
bool waitUntilClosed(const QPointer<QWidget>& dialog, int timeoutMs = 2000);

} // namespace velorin::test
