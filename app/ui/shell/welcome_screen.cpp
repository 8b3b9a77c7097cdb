/*
 * Builds the page that WorkspaceBootstrap puts first in its page stack when an open offline space
 * still needs a welcome, and draws the badge at its top. The constructor lays out the whole page
 * once, and what it offers depends on whether an account service is configured. After that only
 * the error area changes, refreshed by the controller's changed signal. The buttons either push
 * further pages, made by the factories in pages_, onto the enclosing PageStack, or start the
 * switch to offline use on the controller.
 */
#include "ui/shell/welcome_screen.h"

#include "application/workspace/account_workspace_controller.h"
#include "platform/detached.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/scroll_reveal.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/widgets/wrap_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velorin {

namespace {

const QString kTitle = QStringLiteral("欢迎使用 Velorin");
const QString kTagline = QStringLiteral("给忙碌的大学生活，留一点从容。");
const QString kIntro =
    QStringLiteral("从你的第一门课程、一个任务，或一份离线备份开始。安装包不包含其他人的课程、任务或附件。");
const QString kAccounts = QStringLiteral(
    "注册并验证邮箱后登录，即可使用独立的账号空间。已有账号可直接登录，再手动同步原有资料；也可以先仅在本机使用。");
// Takes the place of the two account buttons when no account service is configured; the other
// texts are shown either way.
const QString kNoAccountService = QStringLiteral("此版本未配置账号服务，你仍可使用完整的本机日程功能。");
const QString kHint = QStringLiteral(
    "稍后可从「今日 → 账号与数据空间」登录。离线 ZIP 只能预览导入空的账号空间；Excel 课表可在创建学期后导入。");

// Plain text format matters for the error label, whose text comes from the controller at run time:
// markup in it is shown literally, not interpreted.
QLabel* paragraph(const QString& text, QWidget* parent, theme::TextRole role)
{
    auto* label = new WrapLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    theme::setTextRole(label, role);
    return label;
}

QPushButton* button(const QString& text, const QString& id, theme::ButtonKind kind, QWidget* parent)
{
    auto* result = new QPushButton(text, parent);
    result->setObjectName(id);
    result->setAccessibleName(text);
    theme::setButtonKind(result, kind);
    return result;
}

} // namespace

ProductMark::ProductMark(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("welcome-mark"));
    // The outline in paintEvent is drawn for exactly this size, so the two must change together.
    setFixedSize(64, 64);
    setAccessibleName(QStringLiteral("Velorin"));
}

// Traces the outline clockwise from the top edge. Each arcTo takes the bounding square of a full
// circle, a start angle and a sweep; angles count anticlockwise from three o'clock, so -90 is a
// clockwise quarter turn. The top right corner uses the square from (20, 0) to (64, 44) and runs
// from (42, 0) to (64, 22).
void ProductMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Corner radius 22 everywhere but 5 at the bottom left.
    const QRectF box(0, 0, 64, 64);
    const qreal big = 22;
    const qreal small = 5;
    QPainterPath path;
    path.moveTo(box.left() + big, box.top());
    path.lineTo(box.right() - big, box.top());
    path.arcTo(QRectF(box.right() - 2 * big, box.top(), 2 * big, 2 * big), 90, -90);
    path.lineTo(box.right(), box.bottom() - big);
    path.arcTo(QRectF(box.right() - 2 * big, box.bottom() - 2 * big, 2 * big, 2 * big), 0, -90);
    path.lineTo(box.left() + small, box.bottom());
    // The small corner: the circle's square spans (0, 54) to (10, 64), and the arc goes from (5,
    // 64) up to (0, 59).
    path.arcTo(QRectF(box.left(), box.bottom() - 2 * small, 2 * small, 2 * small), 270, -90);
    path.lineTo(box.left(), box.top() + big);
    path.arcTo(QRectF(box.left(), box.top(), 2 * big, 2 * big), 180, -90);
    path.closeSubpath();
    painter.fillPath(path, theme::kPrimary);

    QFont letter = theme::font();
    // Sized in pixels, like the box, so the letter keeps its proportion to the badge whatever the
    // font's point size.
    letter.setPixelSize(46);
    letter.setWeight(QFont::ExtraBold);
    painter.setFont(letter);
    painter.setPen(theme::kOnPrimary);
    painter.drawText(box, Qt::AlignCenter, QStringLiteral("v"));
}

WelcomeScreen::WelcomeScreen(AccountWorkspaceController& controller, WorkspacePages pages, QWidget* parent)
    : QWidget(parent), controller_(&controller), pages_(std::move(pages))
{
    setObjectName(QStringLiteral("welcome-screen"));
    theme::setPanelKind(this, theme::PanelKind::Page);
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("welcome-scroll"));
    // The canvas follows the viewport's width, so paragraphs wrap to it; without this, text could
    // be cut off, as there is no horizontal scroll bar.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No Tab stop of its own (it shows no focus); it scrolls to the control that has the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    keepFocusInView(scroll);

    auto* canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("welcome-canvas"));
    theme::setPanelKind(canvas, theme::PanelKind::Page);
    canvas->setAttribute(Qt::WA_StyledBackground);
    // The scroll area takes ownership here, which is why the canvas was made without a parent.
    scroll->setWidget(canvas);
    auto* centring = new QVBoxLayout(canvas);
    centring->setContentsMargins(28, 28, 28, 28);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(canvas);
    column->setObjectName(QStringLiteral("welcome-column"));
    column->setMaximumWidth(560);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The column alone has a stretch factor, so it takes the width first, up to its maximum of
    // 560; the rest is split between the two sides. On a canvas 1000 wide, the margins leave 944,
    // the column gets 560 and each side 192. On a narrow canvas the sides shrink to nothing.
    row->addStretch(0);
    row->addWidget(column, 1);
    row->addStretch(0);
    // Centres the column vertically while there is room to spare; when the content is taller, both
    // stretches collapse and the page scrolls.
    centring->addStretch(1);
    centring->addLayout(row);
    centring->addStretch(1);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    layout->addWidget(new ProductMark(column), 0, Qt::AlignLeft);
    layout->addSpacing(28);
    auto* title = paragraph(kTitle, column, theme::TextRole::Headline);
    title->setObjectName(QStringLiteral("welcome-title"));
    layout->addWidget(title);
    layout->addSpacing(12);
    layout->addWidget(paragraph(kTagline, column, theme::TextRole::Body));
    layout->addSpacing(24);
    layout->addWidget(paragraph(kIntro, column, theme::TextRole::Body));
    layout->addSpacing(12);
    layout->addWidget(paragraph(kAccounts, column, theme::TextRole::Body));
    layout->addSpacing(28);

    // Read once, while the page is built: a later change of the configuration does not swap these
    // controls.
    if (controller.accountConfig().configured()) {
        auto* actions = new QWidget(column);
        actions->setObjectName(QStringLiteral("welcome-account-actions"));
        auto* flow = new FlowLayout(12, 12, actions);
        auto* registerButton = button(QStringLiteral("注册账号"), QStringLiteral("welcome-register"),
                                      theme::ButtonKind::Filled, actions);
        auto* loginButton = button(QStringLiteral("已有账号，登录"), QStringLiteral("welcome-login"),
                                   theme::ButtonKind::Outlined, actions);
        flow->addWidget(registerButton);
        flow->addWidget(loginButton);
        connect(registerButton, &QPushButton::clicked, this, [this] { openAccount(true); });
        connect(loginButton, &QPushButton::clicked, this, [this] { openAccount(false); });
        layout->addWidget(actions);
    } else {
        auto* missing = paragraph(kNoAccountService, column, theme::TextRole::Body);
        missing->setObjectName(QStringLiteral("welcome-no-account"));
        layout->addWidget(missing);
    }

    layout->addSpacing(12);
    auto* offline = button(QStringLiteral("暂不登录，仅本机使用"), QStringLiteral("welcome-offline"),
                           theme::ButtonKind::Text, column);
    connect(offline, &QPushButton::clicked, this, &WelcomeScreen::continueOffline);
    layout->addWidget(offline, 0, Qt::AlignLeft);
    auto* about =
        button(QStringLiteral("关于 Velorin"), QStringLiteral("welcome-about"), theme::ButtonKind::Text, column);
    connect(about, &QPushButton::clicked, this, &WelcomeScreen::openAbout);
    layout->addWidget(about, 0, Qt::AlignLeft);

    layout->addSpacing(16);
    auto* hint = paragraph(kHint, column, theme::TextRole::Hint);
    hint->setObjectName(QStringLiteral("welcome-hint"));
    layout->addWidget(hint);

    // The gap above the error is a margin inside this box, not spacing in the column, so hiding
    // the box removes the gap too.
    errorBox_ = new QWidget(column);
    auto* errorLayout = new QVBoxLayout(errorBox_);
    errorLayout->setContentsMargins(0, 12, 0, 0);
    error_ = paragraph(QString(), errorBox_, theme::TextRole::Error);
    error_->setObjectName(QStringLiteral("welcome-error"));
    errorLayout->addWidget(error_);
    layout->addWidget(errorBox_);

    connect(&controller, &AccountWorkspaceController::changed, this, &WelcomeScreen::showError);
    // The controller may already hold an error, for which no further signal need come. This has to
    // follow the creation of errorBox_ and error_, which showError uses unchecked.
    showError();
}

// Visibility follows the presence of an error, not its text, so an error with an empty message
// still shows the box. With the controller gone, the area is cleared and hidden.
void WelcomeScreen::showError()
{
    const std::optional<QString> error = controller_ ? controller_->error() : std::nullopt;
    error_->setText(error.value_or(QString()));
    errorBox_->setVisible(error.has_value());
}

// The stack is looked up at each click, not kept. A click does nothing if the controller has been
// destroyed, no stack is found or no account page factory was supplied.
void WelcomeScreen::openAccount(bool signUp)
{
    PageStack* stack = PageStack::of(this);
    if (!controller_ || !stack || !pages_.account)
        return;
    stack->push(pages_.account(*controller_, signUp));
}

void WelcomeScreen::openAbout()
{
    PageStack* stack = PageStack::of(this);
    if (!stack || !pages_.about)
        return;
    stack->push(pages_.about());
}

// Does not change pages itself: the task runs detached, and WorkspaceBootstrap replaces the stack,
// this page included, once it sees a new view generation.
void WelcomeScreen::continueOffline()
{
    if (controller_)
        startDetached(controller_->continueOfflineFromWelcome(), "Leaving the welcome screen");
}

} // namespace velorin
