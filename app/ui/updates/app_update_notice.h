#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace velorin {

class AppUpdateController;
class AppUpdateHost;
class Card;
class SelectableLabel;

// The update notice of the 今日 view and the About page: a card with the offered release, its
// summary and four buttons (前往下载, 查看更新说明, 稍后提醒, 忽略此版本; the last two are
// disabled while a check runs), or, without a release, the controller's error text. Nothing at
// all (hidden) when there is neither, or while its owner does not allow it.
//
// It shows the controller given, or else the one the nearest update host offers, found once
// the notice is inside the host and rebuilt whenever the host's scope changes.
//
// Keys (the card's and the error line's made when first needed): "app-update-notice" (the card), "app-update-title", "app-update-summary",
// "app-update-download", "app-update-notes", "app-update-remind-later", "app-update-ignore",
// "app-update-error".
class AppUpdateNotice : public QWidget {
    Q_OBJECT
public:
    explicit AppUpdateNotice(AppUpdateController* controller = nullptr, QWidget* parent = nullptr);

    // Whether the view the notice sits in shows it at all (the home screen's 今日 section).
    void setAllowed(bool allowed);
    bool allowed() const { return allowed_; }
    AppUpdateController* controller() const;
    // Reads the controller again.
    void rebuild();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach();
    void buildCard();
    void buildError();
    void openLink(const QString& url);

    QPointer<AppUpdateController> fixed_;
    QPointer<AppUpdateHost> host_;
    QPointer<QWidget> watchedParent_;
    bool allowed_ = true;

    Card* card_ = nullptr;
    QLabel* title_ = nullptr;
    SelectableLabel* summary_ = nullptr;
    QPushButton* download_ = nullptr;
    QPushButton* notes_ = nullptr;
    QPushButton* remindLater_ = nullptr;
    QPushButton* ignore_ = nullptr;
    QLabel* error_ = nullptr;
};

} // namespace velorin
