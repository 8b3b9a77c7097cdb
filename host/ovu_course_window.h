#pragma once

#include "school_channel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QLabel;
class QPushButton;
class QTimer;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace velorin::host {

// The university's single-sign-on host and academic-system host, lower case.
struct SchoolHosts {
    QString sso;
    QString academic;
};

// The two hosts of a "sso-host,academic-host" setting (VELORIN_SCHOOL_HOSTS); none when the text
// does not name exactly two plain host names.
std::optional<SchoolHosts> parseSchoolHosts(const QString& setting);

// https on port 443 to one of the two hosts, without user name or password.
bool isAllowedSchoolUrl(const QUrl& url, const SchoolHosts& hosts);

// The login window of one fetch: the university's own pages in an off-the-record web profile,
// navigation held to the two hosts, the fetch script run in an isolated script world once the
// academic system's main page has loaded (and on the fetch button). Its website data is wiped at
// every finish. Everything runs on the UI thread.
class OvuCourseWindow final : public QObject, public SchoolLoginWindow {
    Q_OBJECT
public:
    struct Config {
        SchoolHosts hosts;
        // The fetch script; a Qt resource in the program.
        QString scriptPath = QStringLiteral(":/velorin/school/ovu_fetch.js");
        // How often a running script's promise is looked at.
        int pollMilliseconds = 100;
        // How long the login page may take before the load counts as a failed connection.
        int loginTimeoutMilliseconds = 60000;
    };

    OvuCourseWindow(Config config, SchoolFetchRequest request, SchoolFetchCompletion completion);
    ~OvuCourseWindow() override;

    QString requestId() const override { return request_.requestId; }
    void show(QWidget* parent) override;
    void finishWithNull() override { finish(QVariant()); }

    QUrl loginUrl() const;
    // The window, while it is open (for tests and screenshots).
    QWidget* widget() const { return window_.data(); }
    QWebEnginePage* page() const;
    bool isFinished() const { return !completion_; }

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

// The factory the main window's channel uses: windows for the hosts of the build setting; with the
// setting empty or malformed every fetch is refused as not configured.
SchoolWindowFactory ovuCourseWindowFactory(const QString& hostsSetting);

} // namespace velorin::host
