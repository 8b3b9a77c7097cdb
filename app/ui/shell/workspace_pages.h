#pragma once

#include <functional>

class QWidget;
class QPushButton;

namespace velorin {

class AccountWorkspaceController;

// Builders of the pages the workspace screens open that belong to other parts of the program
// (the page after the welcome screen, the account page, the about page). The running program
// uses standIn(): the home screen of the open space, and stand-in account and about pages until
// those exist; tests may pass their own. The space page gets the pages so that it can open the
// same account and about pages.
struct WorkspacePages {
    // The page is made as a child of parent (the page stack it goes on): a page built apart and
    // moved in afterwards has its whole tree styled again.
    std::function<QWidget*(AccountWorkspaceController& controller, const WorkspacePages& pages, QWidget* parent)> space;
    std::function<QWidget*(AccountWorkspaceController& controller, bool signUp)> account;
    std::function<QWidget*()> about;

    static WorkspacePages standIn();
};

// A "返回" button that sends the system back request of the page stack the page is on.
QPushButton* backButton(QWidget* page);

} // namespace velorin
