#pragma once

#include "ui/shell/workspace_pages.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace velorin {

class AccountWorkspaceController;

// The first page a new user sees while the offline space is open: what the planner is, and
// three ways on (create an account, sign in, or stay on this machine), plus the about page.
class WelcomeScreen : public QWidget {
    Q_OBJECT
public:
    WelcomeScreen(AccountWorkspaceController& controller, WorkspacePages pages, QWidget* parent = nullptr);

private:
    void openAccount(bool signUp);
    void openAbout();
    void continueOffline();
    void showError();

    QPointer<AccountWorkspaceController> controller_;
    WorkspacePages pages_;
    QWidget* errorBox_ = nullptr;
    QLabel* error_ = nullptr;
};

// The product mark: a badge in the primary colour with the first letter of the name.
class ProductMark : public QWidget {
    Q_OBJECT
public:
    explicit ProductMark(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace velorin
