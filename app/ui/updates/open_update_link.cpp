/*
 * Hands a link to the system browser and, if that fails, falls back to a modal dialog showing the
 * address as text to copy. The dialog appears only after the opener has answered, and over the
 * window of the view that asked.
 */
#include "ui/updates/open_update_link.h"

#include "platform/url_opener.h"
#include "ui/look/theme.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/selectable_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

UpdateLinkDialog::UpdateLinkDialog(const QUrl& url, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("update-link-dialog"));
    setWindowTitle(QStringLiteral("无法打开浏览器"));
    setModal(true);
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto* title = new QLabel(windowTitle(), this);
    title->setTextFormat(Qt::PlainText);
    theme::setTextRole(title, theme::TextRole::Subtitle);
    layout->addWidget(title);
    auto* text = new SelectableLabel(QStringLiteral("请复制网址到浏览器中打开：\n") + url.toString(), this);
    text->setObjectName(QStringLiteral("update-link-text"));
    layout->addWidget(text);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("update-link-close"));
    // Auto-default is off, yet the button is made the default explicitly, so Enter closes the
    // dialog.
    close->setAutoDefault(false);
    close->setDefault(true);
    theme::setButtonKind(close, theme::ButtonKind::Text);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(close);
    layout->addLayout(row);
}

// The address and the opener are taken by value, so the coroutine owns them while it is suspended.
QCoro::Task<> openUpdateLink(QWidget* context, QUrl url, UpdateLinkOpener open)
{
    // The view may be destroyed during the wait; the guard then turns null and the failure stays
    // silent.
    const QPointer<QWidget> guard(context);
    auto opening = openExternally(url, std::move(open));
    const bool opened = co_await opening;
    if (opened || !guard)
        co_return;
    auto* dialog = new UpdateLinkDialog(url, guard->window());
    auto shown = openDialog(dialog, guard);
    co_await shown;
}

} // namespace velorin
