/*
 * Supplies the default page builders that the workspace shell calls, plus the back button that
 * pages can share. standIn() fills a WorkspacePages with callables; the space builder looks at the
 * controllers in the open bundle and returns either the home screen or a plain notice page, and it
 * wraps the account builder so that the home screen can call it without arguments. The back button
 * looks up its page stack when clicked, so a page needs no pointer to the stack it will be put on.
 */
#include "ui/shell/workspace_pages.h"

#include "application/workspace/account_workspace_controller.h"
#include "ui/home/home_screen.h"
#include "ui/sync/account_screen.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/updates/about_screen.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

namespace {

// The page comes back without a parent, so the caller has to give it one. Part names derive from
// objectName: "space-page" yields "space-page-title" and "space-page-text". Empty text leaves the
// body label out.
QWidget* plainPage(const QString& objectName, const QString& title, const QString& text, bool withBack)
{
    auto* page = new QWidget;
    page->setObjectName(objectName);
    theme::setPanelKind(page, theme::PanelKind::Page);
    page->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(28, 20, 28, 28);
    layout->setSpacing(12);
    if (withBack) {
        auto* back = backButton(page);
        layout->addWidget(back, 0, Qt::AlignLeft);
    }
    auto* heading = new QLabel(title, page);
    heading->setObjectName(objectName + QStringLiteral("-title"));
    theme::setTextRole(heading, theme::TextRole::Title);
    // The title can be a space label supplied at run time; plain text keeps any markup in it from
    // being interpreted.
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);
    if (!text.isEmpty()) {
        auto* body = new QLabel(text, page);
        body->setObjectName(objectName + QStringLiteral("-text"));
        body->setWordWrap(true);
        body->setTextFormat(Qt::PlainText);
        theme::setTextRole(body, theme::TextRole::Hint);
        layout->addWidget(body);
    }
    layout->addStretch(1);
    return page;
}

} // namespace

QPushButton* backButton(QWidget* page)
{
    auto* button = new QPushButton(QStringLiteral("返回"), page);
    button->setObjectName(QStringLiteral("page-back"));
    theme::setButtonKind(button, theme::ButtonKind::Text);
    QPointer<QWidget> guarded(page);
    // The page is also the connection's context, so the handler goes away with it. The stack is
    // looked up here because the button is made before the page is on one; without a stack a click
    // does nothing.
    QObject::connect(button, &QPushButton::clicked, page, [guarded] {
        if (!guarded)
            return;
        if (PageStack* stack = PageStack::of(guarded))
            stack->requestBack();
    });
    return button;
}

WorkspacePages WorkspacePages::standIn()
{
    WorkspacePages pages;
    // The home screen of the open space; a space whose views are not the planner's own
    // controllers (test doubles) gets a plain frame with its name.
    pages.space = [](AccountWorkspaceController& controller, const WorkspacePages& all, QWidget* parent) -> QWidget* {
        const WorkspaceBundle* bundle = controller.bundle();
        // One missing controller is enough for the plain page, since the home screen below
        // dereferences all three.
        if (!bundle || !bundle->taskController || !bundle->academicController || !bundle->personalSchedules) {
            QWidget* page = plainPage(QStringLiteral("space-page"), controller.spaceLabel(),
                                      QStringLiteral("此版本尚未提供日程与课程页面，本机资料已保留。"), false);
            page->setParent(parent);
            return page;
        }
        HomeEnvironment environment;
        if (all.about)
            environment.about = all.about;
        if (all.account) {
            // The callback may run long after this builder returns, so it copies the account
            // builder instead of keeping the reference to all, and holds the controller weakly.
            // Once the controller is gone it returns null. The false opens the page in sign-in
            // mode.
            QPointer<AccountWorkspaceController> guarded(&controller);
            const auto account = all.account;
            environment.account = [guarded, account]() -> QWidget* {
                return guarded ? account(*guarded, false) : nullptr;
            };
        }
        // The space's services are not handed over: at start-up they are built after this page, and
        // the home reads them from the workspace when it needs them.
        return new HomeScreen(*bundle->taskController, *bundle->academicController, *bundle->personalSchedules,
                              nullptr, nullptr, controller, std::move(environment), parent);
    };
    pages.account = [](AccountWorkspaceController& controller, bool signUp) -> QWidget* {
        return new AccountScreen(controller, signUp);
    };
    pages.about = []() -> QWidget* { return new AboutScreen; };
    return pages;
}

} // namespace velorin
