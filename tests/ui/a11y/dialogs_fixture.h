#pragma once

// What the dialog tests of the accessibility suite share: where a dialog sits in the tree a
// screen reader walks, whether the keyboard is inside it, and where Tab leads from there.

#include "support/accessible_tree.h"
#include "support/widget_driver.h"
#include "ui/look/theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velorin::test {

class DialogA11yBase {
protected:
    static void applyTheme()
    {
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
            theme::apply(*application);
    }

    // The accessible object of the dialog among the application's windows, or null.
    static QAccessibleInterface* windowNode(const QDialog* dialog)
    {
        const auto windows = AccessibleTree::windows();
        for (QAccessibleInterface* window : windows) {
            if (window->object() == dialog)
                return window;
        }
        return nullptr;
    }

    // The first shown object named name (and of that role) inside the dialog's window.
    static QAccessibleInterface* nodeIn(const QDialog* dialog, const QString& name,
                                        QAccessible::Role role = QAccessible::NoRole)
    {
        const auto nodes = AccessibleTree::shown();
        for (QAccessibleInterface* node : nodes) {
            auto* widget = qobject_cast<QWidget*>(node->object());
            if (!widget || widget->window() != dialog || node->text(QAccessible::Name) != name)
                continue;
            if (role == QAccessible::NoRole || node->role() == role)
                return node;
        }
        return nullptr;
    }

    // Waits until the dialog is the active window and answers the widget with the keyboard focus.
    static QWidget* focusOnceActive(QDialog* dialog)
    {
        (void)QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; }, 2000);
        return QApplication::focusWidget();
    }

    // The focus is on a control inside the dialog (not on a scrolling area around controls).
    static ::testing::AssertionResult focusInside(QDialog* dialog)
    {
        QWidget* focus = focusOnceActive(dialog);
        if (!focus)
            return ::testing::AssertionFailure() << "nothing has the focus";
        if (focus->window() != dialog)
            return ::testing::AssertionFailure()
                   << "the focus is outside the dialog, on " << focus->objectName().toStdString();
        if (qobject_cast<QScrollArea*>(focus))
            return ::testing::AssertionFailure() << "the focus is on a scrolling area";
        return ::testing::AssertionSuccess();
    }

    // The widgets Tab reaches from the current focus, in order, until the focus comes back (at
    // most limit presses); a stop outside the dialog fails the test.
    static QList<QWidget*> tabRound(QDialog* dialog, int limit = 60)
    {
        QList<QWidget*> stops;
        QWidget* start = focusOnceActive(dialog);
        if (!start)
            return stops;
        for (int i = 0; i < limit; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (!now || now->window() != dialog) {
                ADD_FAILURE() << "Tab left the dialog after " << i + 1 << " presses";
                return stops;
            }
            if (now == start)
                return stops;
            stops.append(now);
        }
        return stops;
    }

    // The accessible name of each widget (its text, or its label's), for messages and checks.
    static QStringList namesOf(const QList<QWidget*>& widgets)
    {
        QStringList names;
        for (QWidget* widget : widgets) {
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
            const QString name = node ? node->text(QAccessible::Name) : QString();
            names.append(name.isEmpty() ? widget->objectName() : name);
        }
        return names;
    }
};

// A picker's test: the program's look and a shown, active window that owns the picker.
class PickerA11yTest : public ::testing::Test, protected DialogA11yBase {
protected:
    static void SetUpTestSuite() { applyTheme(); }

    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(1120, 780);
        window->show();
        (void)QTest::qWaitForWindowActive(window.get());
        flushEvents();
    }

    void TearDown() override
    {
        window.reset();
        flushEvents();
    }

    std::unique_ptr<QWidget> window;
};

} // namespace velorin::test
