/*
 * Builds a yes/no question as a dialog and hands its answer to a coroutine. ask() creates the
 * dialog and awaits openDialog(); the buttons end it through accept() and reject(), and any result
 * but Accepted becomes false. The constructor fills in title, text and buttons from the request,
 * while the size waits for showEvent(), because the height depends on how the text wraps at the
 * final width.
 */
#include "ui/widgets/confirm_dialog.h"

#include "ui/look/theme.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/popup_placement.h"
#include "ui/widgets/wrap_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr int kWidth = 400;

} // namespace

ConfirmDialog::ConfirmDialog(const Request& request, QWidget* parent)
    : QDialog(parent), outsideClickAnswersNo_(request.outsideClickAnswersNo)
{
    setObjectName(QStringLiteral("confirm-dialog"));
    setWindowTitle(request.title);
    if (outsideClickAnswersNo_)
        makePopup(this);
    else
        setModal(true);
    // Not the default answer when the student has moved to the other button.
    pressFocusedButtonOnReturn(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto* title = new WrapLabel(request.title, this);
    title->setObjectName(QStringLiteral("confirm-title"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    // The title size of the other questions (the editors' deletions and previews).
    theme::setTextRole(title, theme::TextRole::Title);
    layout->addWidget(title);

    // Made without a parent, since setWidget() below hands it over to the scroll area.
    auto* text = new WrapLabel(request.text);
    text->setObjectName(QStringLiteral("confirm-text"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    theme::setTextRole(text, theme::TextRole::Body);
    // A long text scrolls instead of pushing the buttons off the window.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The dialog's surface shows through the scrolling part.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(text);
    text->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    no_ = new QPushButton(request.noText, this);
    no_->setObjectName(request.noKey.isEmpty() ? QStringLiteral("confirm-no") : request.noKey);
    // QDialog makes an auto-default button the default once it has the focus. With this off on
    // both buttons, the default chosen below stays put, and showEvent() can tell from it which
    // button to focus.
    no_->setAutoDefault(false);
    theme::setButtonKind(no_, theme::ButtonKind::Text);
    row->addWidget(no_);
    yes_ = new QPushButton(request.yesText, this);
    yes_->setObjectName(request.yesKey.isEmpty() ? QStringLiteral("confirm-yes") : request.yesKey);
    yes_->setAutoDefault(false);
    yes_->setProperty("compact", true);
    theme::setButtonKind(yes_, request.destructive ? theme::ButtonKind::Danger : theme::ButtonKind::Filled);
    row->addWidget(yes_);
    layout->addLayout(row);

    // Deleting is never the default: Enter answers no in a destructive question.
    QPushButton* standard = request.destructive ? no_ : yes_;
    // Default and focus start on the same button, so Enter gives the same answer whichever of the
    // two decides it.
    standard->setDefault(true);
    standard->setFocus();
    connect(no_, &QPushButton::clicked, this, &QDialog::reject);
    connect(yes_, &QPushButton::clicked, this, &QDialog::accept);
}

void ConfirmDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    const int width = fittedWidth(this, kWidth);
    // No member keeps the label, so it is found by the object name the constructor gave it; the
    // two names must stay the same.
    auto* text = findChild<QLabel*>(QStringLiteral("confirm-text"));
    // 48 is the layout's left and right margin, 24 each, so the text is measured at the width it
    // will get: 400 - 48 = 352.
    const int textHeight = text ? text->heightForWidth(width - 48) : 0;
    const int chrome = layout()->sizeHint().height() - (text ? text->sizeHint().height() : 0);
    // With 150 for the rest and 100 for the text, the wanted height is 258; fittedHeight() may
    // lower it, and the text then scrolls.
    resize(width, std::min(chrome + textHeight + 8, fittedHeight(this, chrome + textHeight + 8)));
    centreOnWindow(this);
    (no_->isDefault() ? no_ : yes_)->setFocus();
}

QCoro::Task<bool> ConfirmDialog::ask(QWidget* parent, Request request)
{
    auto* dialog = new ConfirmDialog(request, parent);
    co_return co_await openDialog(dialog) == QDialog::Accepted;
}

} // namespace velorin
