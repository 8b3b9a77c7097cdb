/*
 * Shows plain text as rich text with clickable web links. The text is split into pieces, given
 * break hints and escaped into markup; a click goes through open to a detached openLink, which
 * emits linkOpened or shows a notice. Since the label holds the hinted text, copying strips the
 * hints again, while plain_ keeps the text as it was given.
 */
#include "ui/widgets/web_link_text.h"

#include "platform/url_opener.h"
#include "platform/detached.h"
#include "ui/look/theme.h"
#include "ui/widgets/snack_bar_host.h"
#include "ui/widgets/wrap_label.h"
#include "domain/attachments/web_url_linkifier.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>

namespace velorin {

namespace {

QString escaped(const QString& text)
{
    // Hints go in before escaping so that none lands inside an entity, and line breaks are
    // replaced after it so that their tag stays markup.
    QString html = wraptext::withBreakHints(text).toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

// The opener's verdict comes when it ends; by then the view may be gone or hidden.
QCoro::Task<> openLink(QPointer<WebLinkText> view, QUrl url)
{
    bool opened = false;
    // An address that is invalid or has no host skips the opener and counts as a failed opening.
    if (url.isValid() && !url.host().isEmpty()) {
        auto opening = openExternally(url);
        opened = co_await opening;
    }
    if (!view)
        co_return;
    if (opened) {
        Q_EMIT view->linkOpened(url);
        co_return;
    }
    if (view->isVisible())
        SnackBarHost::showOn(view, WebLinkText::kOpenFailed);
}

} // namespace

WebLinkText::WebLinkText(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    connect(this, &QLabel::linkActivated, this, &WebLinkText::open);
    setPlainText(text);
}

QString WebLinkText::markup(const QString& text)
{
    QString html = QStringLiteral("<div style=\"line-height: 180%; white-space: pre-wrap;\">");
    const QString link = theme::kLink.name(QColor::HexRgb);
    for (const WebUrlLinkifier::Piece& piece : WebUrlLinkifier::parse(text)) {
        if (!piece.isLink()) {
            html += escaped(piece.text);
            continue;
        }
        // Encoded here because open parses the link in strict mode; escaping then keeps a quote or
        // ampersand from breaking the attribute.
        const QString target = QString::fromUtf8(QUrl(piece.target, QUrl::TolerantMode).toEncoded());
        html += QStringLiteral("<a href=\"") + target.toHtmlEscaped() + QStringLiteral("\" style=\"color: ") + link
                + QStringLiteral("; text-decoration: underline;\">") + escaped(piece.text) + QStringLiteral("</a>");
    }
    html += QStringLiteral("</div>");
    return html;
}

void WebLinkText::setPlainText(const QString& text)
{
    plain_ = text;
    setText(markup(text));
    setAccessibleName(text);
}

void WebLinkText::keyPressEvent(QKeyEvent* event)
{
    // What is copied leaves out the break hints of the shown text.
    if (event->matches(QKeySequence::Copy) && hasSelectedText()) {
        QGuiApplication::clipboard()->setText(wraptext::withoutBreakHints(selectedText()));
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}

void WebLinkText::contextMenuEvent(QContextMenuEvent* event)
{
    // Selecting everything must count the hinted length, since the hints take up positions in the
    // label; the length of plain_ alone could end the selection short.
    wraptext::openCopyMenu(
        this, event->globalPos(), hasSelectedText(),
        [this] { QGuiApplication::clipboard()->setText(wraptext::withoutBreakHints(selectedText())); },
        [this] { setSelection(0, int(wraptext::withBreakHints(plain_).size())); });
    event->accept();
}

void WebLinkText::open(const QString& link)
{
    startDetached(openLink(QPointer<WebLinkText>(this), QUrl(link, QUrl::StrictMode)), "Opening a link");
}

} // namespace velorin
