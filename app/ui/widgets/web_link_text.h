#pragma once

#include <QLabel>
#include <QUrl>

namespace velorin {

// Plain text (a note, a knowledge point's text) shown selectable, with its web addresses as
// links in the link colour, underlined and as written (WebUrlLinkifier). Everything else is
// escaped: the text is never read as markup. A click opens the address in the system browser
// (openExternally); when that fails, the page's snack bar says "无法打开链接，请复制网址到浏览器中打开。".
// Line height 1.8. Long words and addresses wrap at break hints, which copying leaves out.
class WebLinkText : public QLabel {
    Q_OBJECT
public:
    static inline const QString kOpenFailed = QStringLiteral("无法打开链接，请复制网址到浏览器中打开。");

    explicit WebLinkText(const QString& text = QString(), QWidget* parent = nullptr);

    void setPlainText(const QString& text);
    QString plainText() const { return plain_; }
    // The markup shown (escaped text and links), for tests.
    static QString markup(const QString& text);

Q_SIGNALS:
    // The browser took the address.
    void linkOpened(const QUrl& url);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void open(const QString& link);

    QString plain_;
};

} // namespace velorin
