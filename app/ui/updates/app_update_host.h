#pragma once

#include <QWidget>

namespace velorin {

// Wraps the app's whole page stack once and provides the update controller to the pages below
// it. This build has no update controller yet, so maybeOf(...)->updateController() is none.
class AppUpdateHost : public QWidget {
    Q_OBJECT
public:
    AppUpdateHost(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    // The update controller, none until the program's version has been read by one.
    QObject* updateController() const { return nullptr; }

    // The nearest update host above a widget, or none.
    static AppUpdateHost* maybeOf(const QWidget* widget);

private:
    QWidget* child_;
};

} // namespace velorin
