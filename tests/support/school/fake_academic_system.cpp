/*
 * Plays a sign-on site and an academic site behind one TLS server, told apart by the Host header.
 * Each request is recorded, offered to the test's intercept, then routed to sso() or academic(). A
 * sign-in runs as a chain of redirects: the login form issues a ticket, the academic site swaps it
 * for a session, and the session opens the main page and the two queries. Tickets and sessions
 * live in sets on the object, while the browser carries the matching cookies. The query answers
 * come from the public fields, which a test fills before it asks.
 */
#include "support/school/fake_academic_system.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <algorithm>
#include <limits>

namespace velorin::test {

namespace {

QByteArray html(const QString& title, const QString& body)
{
    return (QStringLiteral("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>") + title +
            QStringLiteral("</title><style>body{font-family:sans-serif;margin:0;background:#eef3f8}"
                           ".box{width:340px;margin:60px auto;background:#fff;padding:28px;border-radius:8px}"
                           "h1{font-size:20px;color:#1d4f91}label{display:block;margin:12px 0 4px}"
                           "input{width:100%;padding:8px;box-sizing:border-box}"
                           "button{margin-top:18px;width:100%;padding:10px;background:#1d4f91;color:#fff;"
                           "border:0;border-radius:4px}.err{color:#b00020}</style></head><body>") +
            body + QStringLiteral("</body></html>"))
        .toUtf8();
}

// The no-store header keeps the browser from answering a later visit out of its cache, so that
// visit reaches the server and is recorded in seen.
ScriptedResponse page(const QByteArray& body, int status = 200)
{
    ScriptedResponse response;
    response.status = status;
    response.reason = status == 200 ? "OK" : "Error";
    response.headers = {{"Content-Type", "text/html;charset=utf-8"}, {"Cache-Control", "no-store"}};
    response.body = body;
    return response;
}

ScriptedResponse json(const QJsonObject& object)
{
    ScriptedResponse response;
    response.headers = {{"Content-Type", "application/json;charset=utf-8"}, {"Cache-Control", "no-store"}};
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

// A plain answer body, such as the bare "null" of a term without timetable.
ScriptedResponse text(const QByteArray& body, const QByteArray& contentType)
{
    ScriptedResponse response;
    response.headers = {{"Content-Type", contentType}, {"Cache-Control", "no-store"}};
    response.body = body;
    return response;
}

// The system's answer to a query while it wants its verification code first: instead of the
// rows, a short text that names "captcha_error".
ScriptedResponse captcha()
{
    return text("captcha_error", "text/plain;charset=utf-8");
}

// The system's answer to a query of its pages after the session timed out: status 901 with an
// empty body, a status of its own that its scripts take as "sign in again".
ScriptedResponse sessionTimedOut()
{
    ScriptedResponse response;
    response.status = 901;
    response.reason = "Session Timeout";
    response.headers = {{"Content-Type", "text/html;charset=utf-8"}, {"Cache-Control", "no-store"}};
    return response;
}

ScriptedResponse redirect(const QString& location, const QByteArray& cookie = {})
{
    ScriptedResponse response;
    response.status = 302;
    response.reason = "Found";
    response.headers = {{"Location", location.toUtf8()}, {"Cache-Control", "no-store"}};
    if (!cookie.isEmpty())
        response.headers.append({"Set-Cookie", cookie});
    return response;
}

// The value of one cookie of the request's Cookie header.
QString cookie(const ReceivedRequest& request, const QString& name)
{
    // A pair is cut at its first equals sign, so a value may contain more of them. Without a match
    // the result is an empty string, which the callers treat as not signed in.
    const QList<QByteArray> pairs = request.header("Cookie").split(';');
    for (const QByteArray& pair : pairs) {
        const qsizetype equals = pair.indexOf('=');
        if (equals > 0 && QString::fromUtf8(pair.left(equals).trimmed()) == name)
            return QString::fromUtf8(pair.mid(equals + 1).trimmed());
    }
    return {};
}

QHash<QString, QString> form(const QByteArray& body)
{
    QHash<QString, QString> fields;
    // Form bodies write a space as a plus, which QUrlQuery leaves alone, so it is replaced before
    // decoding. A real plus arrives as %2B and survives: "a+b%2Bc" becomes "a b+c". If a field is
    // repeated, the last one wins.
    const QUrlQuery query(QString::fromUtf8(QByteArray(body).replace('+', ' ')));
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        fields.insert(key, value);
    return fields;
}

QString loginAddress()
{
    QUrl url(QStringLiteral("https://") + FakeAcademicSystem::kSsoHost + QStringLiteral("/cas/login"));
    QUrlQuery query;
    // The service address is itself a URL, so it is encoded first to keep its own separators out
    // of the outer query. sso() decodes it again.
    query.addQueryItem(QStringLiteral("service"),
                       QString::fromUtf8(QUrl::toPercentEncoding(FakeAcademicSystem::serviceUrl())));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

QByteArray loginForm(const QString& service, const QString& error)
{
    // The form posts back to an address that still carries the service, because sso() reads it
    // from the URL and not from the posted fields.
    const QString action = QStringLiteral("/cas/login?service=") + QString::fromUtf8(QUrl::toPercentEncoding(service));
    return html(
        QStringLiteral("澜岫大学统一身份认证"),
        QStringLiteral("<div class=\"box\"><h1>澜岫大学统一身份认证</h1>") +
            (error.isEmpty() ? QString() : QStringLiteral("<p class=\"err\">") + error + QStringLiteral("</p>")) +
            QStringLiteral("<form id=\"fm1\" method=\"post\" action=\"") + action.toHtmlEscaped() +
            QStringLiteral("\"><label for=\"username\">学号/工号</label>"
                           "<input id=\"username\" name=\"username\" autocomplete=\"off\">"
                           "<label for=\"password\">密码</label>"
                           "<input id=\"password\" name=\"password\" type=\"password\">"
                           "<input type=\"hidden\" name=\"execution\" value=\"e1s1\">"
                           "<button id=\"login_submit\" type=\"submit\">登录</button></form></div>"));
}

QJsonArray jsonRows(const QVariantList& rows)
{
    QJsonArray array;
    for (const QVariant& row : rows)
        array.append(QJsonValue::fromVariant(row));
    return array;
}

} // namespace

// The server is built from identity_, so identity_ has to stay declared before server_ in the
// class. One certificate names both hosts, since both are served on the same port.
FakeAcademicSystem::FakeAcademicSystem()
    : identity_(TestCertificates::shared().serverFor("DNS:sso.test,DNS:jw.test")), server_(identity_)
{
    server_.handler = [this](const ReceivedRequest& request) { return answer(request); };
}

QString FakeAcademicSystem::serviceUrl()
{
    return QStringLiteral("https://") + kAcademicHost + QStringLiteral("/jwglxt/xtgl/login_ssologin.html");
}

ScriptedResponse FakeAcademicSystem::never()
{
    ScriptedResponse response;
    // The largest int in milliseconds is about 24 days, longer than a test runs.
    response.headerDelayMs = std::numeric_limits<int>::max();
    return response;
}

QByteArray FakeAcademicSystem::chromiumFlags(const QByteArray& moreRules) const
{
    const QByteArray target = "127.0.0.1:" + QByteArray::number(port());
    QByteArray rules = "MAP " + kSsoHost.toLatin1() + ' ' + target + ", MAP " + kAcademicHost.toLatin1() + ' ' + target;
    if (!moreRules.isEmpty())
        rules += ", " + moreRules;
    // The inner quotes keep the rules one argument.
    return "--host-resolver-rules=\"" + rules +
           "\" --ignore-certificate-errors-spki-list=" + TestCertificates::spkiSha256(identity_);
}

void FakeAcademicSystem::installChromiumFlags(const QByteArray& moreRules) const
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.isEmpty())
        flags += ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + chromiumFlags(moreRules));
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

QList<FakeAcademicSystem::Seen> FakeAcademicSystem::requestsTo(const QString& path) const
{
    QList<Seen> found;
    for (const Seen& one : seen) {
        // Only the path is compared, so requests that differ in host or query all match, in the
        // order they arrived.
        if (one.url.path() == path)
            found.append(one);
    }
    return found;
}

ScriptedResponse FakeAcademicSystem::answer(const ReceivedRequest& request)
{
    // The header may carry a port, so "SSO.test:4433" is reduced to "sso.test" before it is
    // compared.
    const QString host = QString::fromLatin1(request.header("Host")).section(QLatin1Char(':'), 0, 0).toLower();
    const QUrl url(QStringLiteral("https://") + host + QString::fromUtf8(request.target));
    // Recorded before intercept runs, so requests that the test answers itself are listed too.
    seen.append({host, url, request});
    if (intercept) {
        if (std::optional<ScriptedResponse> response = intercept(host, url, request))
            return *response;
    }
    // The browser asks each site for its icon; neither has one.
    if (url.path() == QLatin1String("/favicon.ico"))
        return page(QByteArray(), 404);
    if (host == kSsoHost)
        return sso(url, request);
    if (host == kAcademicHost)
        return academic(url, request);
    return page(html(QStringLiteral("404"), QStringLiteral("<p>没有这个站点。</p>")), 404);
}

ScriptedResponse FakeAcademicSystem::sso(const QUrl& url, const ReceivedRequest& request)
{
    if (url.path() != QLatin1String("/cas/login"))
        return page(html(QStringLiteral("404"), QStringLiteral("<p>页面不存在。</p>")), 404);
    const QString service = QUrlQuery(url).queryItemValue(QStringLiteral("service"), QUrl::FullyDecoded);
    // Each call issues a new ticket and remembers it until academic() redeems it. The number comes
    // from issued_, which sessions share: a first sign-in yields ticket ST-1 and session S2. The
    // ticket is appended with a question mark, so the service address must not have a query of its
    // own.
    const auto ticketFor = [&]() -> QString {
        const QString ticket = QStringLiteral("ST-") + QString::number(++issued_);
        tickets_.insert(ticket);
        return service + QStringLiteral("?ticket=") + ticket;
    };
    // Signed on already: straight back to the service.
    if (request.method == "GET" && cookie(request, QStringLiteral("CASTGC")).startsWith(QLatin1String("TGT-")))
        return redirect(ticketFor());
    // Any non-empty name and password are accepted. An empty field shows the form again with a
    // message and does not count as a sign-in.
    if (request.method == "POST") {
        const QHash<QString, QString> fields = form(request.body);
        if (fields.value(QStringLiteral("username")).isEmpty() || fields.value(QStringLiteral("password")).isEmpty())
            return page(loginForm(service, QStringLiteral("请输入学号和密码。")));
        ++signIns;
        // The cookie is limited to /cas, so it comes back to the login page, where a later GET
        // gets a fresh ticket without the form.
        return redirect(ticketFor(), "CASTGC=TGT-" + QByteArray::number(signIns) + "; Path=/cas; Secure; HttpOnly");
    }
    return page(loginForm(service, QString()));
}

ScriptedResponse FakeAcademicSystem::academic(const QUrl& url, const ReceivedRequest& request)
{
    const QString path = url.path();
    // Handled before the session check, because the browser has no session yet when it arrives
    // with its ticket.
    if (path == QLatin1String("/jwglxt/xtgl/login_ssologin.html")) {
        const QString ticket = QUrlQuery(url).queryItemValue(QStringLiteral("ticket"));
        // Removing the ticket is also the test for it: an unknown, missing or already used ticket
        // is not in the set, and the browser goes back to the login page.
        if (!tickets_.remove(ticket))
            return redirect(loginAddress());
        const QString session = QStringLiteral("S") + QString::number(++issued_);
        sessions_.insert(session);
        return redirect(QStringLiteral("https://") + kAcademicHost + kMainPath + QStringLiteral("?jsdm=xs"),
                        "JSESSIONID=" + session.toLatin1() + "; Path=/jwglxt; Secure; HttpOnly");
    }
    const bool signedIn = sessions_.contains(cookie(request, QStringLiteral("JSESSIONID")));
    // This has to come before the redirect below. A script's request would follow a 302 by itself
    // and would not see that the session is gone.
    if (!signedIn && request.header("X-Requested-With") == "XMLHttpRequest")
        return sessionTimedOut();
    if (!signedIn)
        return redirect(loginAddress());
    if (path == kMainPath) {
        return page(html(QStringLiteral("教学管理信息服务平台"),
                         QStringLiteral("<div class=\"box\"><h1>教学管理信息服务平台</h1><p>欢迎您，同学</p>"
                                        "<ul><li><a href=\"/jwglxt/kbcx/xskbcx_cxXskbcxIndex.html\">个人课表查询</a>"
                                        "</li><li>考试信息查询</li></ul></div>")));
    }
    // While the system wants its verification code, its queries answer only that.
    if (request.method == "POST" && wantsCaptcha && (path == kTimetablePath || path == kExamPath))
        return captcha();
    // Reached only when no verification code is wanted, so a query answered by captcha() does not
    // raise the query counters.
    if (request.method == "POST" && path == kTimetablePath)
        return timetableAnswer(form(request.body));
    // Both parameters must be in the address, not in the posted form; a POST without them falls
    // through to the 404 page.
    if (request.method == "POST" && path == kExamPath && QUrlQuery(url).queryItemValue("doType") == "query" &&
        QUrlQuery(url).queryItemValue("gnmkdm") == "N509070")
        return examAnswer(form(request.body));
    return page(html(QStringLiteral("404"), QStringLiteral("<p>页面不存在。</p>")), 404);
}

ScriptedResponse FakeAcademicSystem::timetableAnswer(const QHash<QString, QString>& fields)
{
    // Counted before the term is checked, so queries answered with null count as well.
    ++timetableQueries;
    const QString year = fields.value(QStringLiteral("xnm"));
    const QString term = fields.value(QStringLiteral("xqm"));
    // A term without a timetable is answered with the bare JSON null, not with an empty list.
    if (year != QLatin1String("2026") || term != QLatin1String("3") || timetable.isEmpty())
        return text("null", "application/json;charset=utf-8");
    QJsonObject answer;
    answer.insert(QStringLiteral("xsxx"), QJsonObject::fromVariantMap(student));
    answer.insert(QStringLiteral("kbList"), jsonRows(timetable));
    answer.insert(QStringLiteral("sjkList"), QJsonArray());
    return json(answer);
}

ScriptedResponse FakeAcademicSystem::examAnswer(const QHash<QString, QString>& fields)
{
    ++examQueries;
    // Every term's exams; the client asks for a page and a sort order.
    QVariantList all = exams;
    const QString sortName = fields.value(QStringLiteral("queryModel.sortName"));
    if (!sortName.isEmpty()) {
        // Any order other than exactly "desc" sorts ascending.
        const bool descending = fields.value(QStringLiteral("queryModel.sortOrder")) == QLatin1String("desc");
        std::stable_sort(all.begin(), all.end(), [&](const QVariant& a, const QVariant& b) {
            // Values are compared as text, so "10" comes before "9". A row without the field
            // counts as empty and comes first in ascending order. Rows with equal values keep
            // their order from exams, in both directions.
            const QString left = a.toMap().value(sortName).toString();
            const QString right = b.toMap().value(sortName).toString();
            return descending ? right < left : left < right;
        });
    }
    // A missing or unreadable number becomes 0 and is raised to 1, so a query without paging
    // fields gets the first page with one row. This also keeps the division below from dividing by
    // zero.
    const int size = std::max(1, fields.value(QStringLiteral("queryModel.showCount")).toInt());
    const int current = std::max(1, fields.value(QStringLiteral("queryModel.currentPage")).toInt());
    QJsonObject answer;
    // Pages count from 1. With 7 exams and 3 to a page, page 3 starts at index 6 and holds one
    // row, and totalPage is (7 + 2) / 3 = 3. A page past the end has no rows but still reports the
    // totals.
    answer.insert(QStringLiteral("items"), jsonRows(all.mid(qsizetype(current - 1) * size, size)));
    answer.insert(QStringLiteral("totalResult"), int(all.size()));
    answer.insert(QStringLiteral("totalPage"), int((all.size() + size - 1) / size));
    answer.insert(QStringLiteral("currentPage"), current);
    answer.insert(QStringLiteral("showCount"), size);
    answer.insert(QStringLiteral("sortName"), sortName);
    answer.insert(QStringLiteral("sortOrder"), fields.value(QStringLiteral("queryModel.sortOrder")));
    return json(answer);
}

} // namespace velorin::test
