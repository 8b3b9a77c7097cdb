#pragma once

#include "support/local_tls_server.h"
#include "support/test_certificates.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace velorin::test {

// The university's two sites as the login window meets them, on one local HTTPS server:
// - sso.test: the single-sign-on login form; signing in sets the sign-on cookie and sends the
//   browser back to the academic system with a one-time ticket;
// - jw.test: the academic system, which trades the ticket for its session cookie, shows its main
//   page and answers the two queries its own pages ask: the student's timetable of a term and the
//   student's exam list of every term. Nothing else of it answers: other queries get its 404 page.
// The web engine reaches both names through host-resolver rules on this server's port and trusts
// its certificate by the key's pin, only in the test process (chromiumFlags).
class FakeAcademicSystem : public QObject {
    Q_OBJECT
public:
    static inline const QString kSsoHost = QStringLiteral("sso.test");
    static inline const QString kAcademicHost = QStringLiteral("jw.test");
    static inline const QString kMainPath = QStringLiteral("/jwglxt/xtgl/index_initMenu.html");
    static inline const QString kTimetablePath = QStringLiteral("/jwglxt/kbcx/xskbcx_cxXsKb.html");
    // Asked with the query "doType=query&gnmkdm=N509070".
    static inline const QString kExamPath = QStringLiteral("/jwglxt/xskscx/kscx_cxXsgrksIndex.html");

    FakeAcademicSystem();

    quint16 port() const { return server_.port(); }
    // QTWEBENGINE_CHROMIUM_FLAGS for this server: both host names resolve to 127.0.0.1 on its
    // port (so URLs keep https on the default port), and its certificate's key is pinned.
    // moreRules are further host-resolver rules ("MAP other.test 127.0.0.1:1234").
    QByteArray chromiumFlags(const QByteArray& moreRules = {}) const;
    // Sets QTWEBENGINE_CHROMIUM_FLAGS (keeping flags already there) and turns off the web engine's
    // sandbox, which cannot run as root in CI. Must run before the web engine starts.
    void installChromiumFlags(const QByteArray& moreRules = {}) const;

    // The timetable rows ("kbList") of the term 2026 / 3; any other term, or this one while the
    // list is empty, has no timetable, which the system answers with a bare null. Values as the
    // system sends them (texts, sometimes numbers).
    QVariantList timetable;
    // The student's record ("xsxx") that comes with a timetable. The system's usual record names
    // the student and not the term.
    QVariantMap student = usualStudent();
    // The exam rows ("items") of every term, each named by its "xkkh"; the query pages and sorts
    // them as the client asks.
    QVariantList exams;
    // The system wants its verification code before it answers a query again.
    bool wantsCaptcha = false;
    int examQueries = 0;
    int timetableQueries = 0;
    // Sign-ins accepted on the login form.
    int signIns = 0;
    // Ends every session of the academic system (the sign-on cookie stays), as its session
    // time-out does. Its pages then send the browser to the sign-on page, while a query its own
    // pages ask (sent with "X-Requested-With: XMLHttpRequest") is answered with the bare HTTP
    // status 901, which the system's own scripts read as "signed out".
    void endSessions() { sessions_.clear(); }

    // Answers a request before the system does, when it returns a response: for redirects off the
    // allow-list, pages that never finish, answers that are not JSON, and so on.
    std::function<std::optional<ScriptedResponse>(const QString& host, const QUrl& url, const ReceivedRequest&)>
        intercept;

    // Every request, in order, with the host it was sent to.
    struct Seen {
        QString host;
        QUrl url;
        ReceivedRequest request;
    };
    QList<Seen> seen;
    // The requests to a path (of either host).
    QList<Seen> requestsTo(const QString& path) const;

    // The record the system sends with a timetable: the student's number, name and class.
    static QVariantMap usualStudent()
    {
        return {{"XH", "20260001"}, {"XM", "林同学"}, {"BJMC", "计算机2601"}, {"NJDM_ID", 2026}};
    }

    // The academic system's login address that the single-sign-on page names as its service.
    static QString serviceUrl();
    // A response that never comes (the connection stays open until the test ends).
    static ScriptedResponse never();

private:
    ScriptedResponse answer(const ReceivedRequest& request);
    ScriptedResponse sso(const QUrl& url, const ReceivedRequest& request);
    ScriptedResponse academic(const QUrl& url, const ReceivedRequest& request);
    ScriptedResponse timetableAnswer(const QHash<QString, QString>& form);
    ScriptedResponse examAnswer(const QHash<QString, QString>& form);

    TestIdentity identity_;
    LocalTlsServer server_;
    QSet<QString> tickets_;
    QSet<QString> sessions_;
    int issued_ = 0;
};

} // namespace velorin::test
