#pragma once

#include "school_login_module.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QTimer;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace velorin::host {

// The login window of one fetch: the university's own pages in an off-the-record web profile,
// navigation held to the two hosts, the fetch script run in an isolated script world once the
// academic system's main page has loaded (and on the fetch button). Its website data is wiped at
// every finish. Everything runs on the UI thread.
class OvuCourseWindow final : public QObject, public SchoolLoginWindow {
    Q_OBJECT
public:
    using Config = SchoolLoginSettings;

    OvuCourseWindow(Config config, SchoolFetchRequest request, SchoolFetchCompletion completion);
    ~OvuCourseWindow() override;

    QString requestId() const override { return request_.requestId; }
    void show(QWidget* parent) override;
    void finishWithNull() override { finish(QVariant()); }

    QWidget* widget() const override { return window_.data(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Page;
    friend class Page;

    void finish(SchoolFetchOutcome outcome);
    void loadLoginPage();
    void runFetchScript();
    void poll(qint64 generation, qint64 run);
    void handleFetchResult(qint64 generation, const std::optional<QVariant>& value);
    void setStatus(const QString& text);
    void onLoadStarted();
    void onLoadFinished(bool succeeded, bool committed);
    void onLoginTimeout();
    bool navigationAllowed(const QUrl& url);

    Config config_;
    SchoolFetchRequest request_;
    SchoolFetchCompletion completion_;
    QString script_;
    QPointer<QWidget> window_;
    QPointer<QWebEngineView> view_;
    QPointer<QWebEngineProfile> profile_;
    QPointer<QWebEnginePage> page_;
    QPointer<QLabel> status_;
    QPointer<QPushButton> fetchButton_;
    QPointer<QTimer> loginTimer_;
    bool fetching_ = false;
    bool attempted_ = false;
    qint64 navigationGeneration_ = 0;
    qint64 runs_ = 0;
};

} // namespace velorin::host
