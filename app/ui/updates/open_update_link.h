#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QUrl>

#include <functional>

namespace velorin {

// The address of a link the browser would not open, to copy by hand.
//
// Keys: "update-link-dialog", "update-link-text", "update-link-close".
class UpdateLinkDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpdateLinkDialog(const QUrl& url, QWidget* parent = nullptr);
};

// Opens a link in the system browser and answers whether that worked; may fail, which counts as
// not opened.
using UpdateLinkOpener = std::function<QCoro::Task<bool>(QUrl)>;

// Opens a link of the web site in the system browser (open; the desktop's opener by default, whose
// exit status counts). When that fails and the calling view still exists, shows the address in a
// dialog that can be closed. Never fails.
QCoro::Task<> openUpdateLink(QWidget* context, QUrl url, UpdateLinkOpener open = {});

} // namespace velorin
