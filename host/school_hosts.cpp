/*
 * Parses the two-host setting, builds the login address from it and tests addresses against it;
 * the host comparison is exact, so a subdomain of a listed host does not pass.
 */
#include "school_hosts.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrlQuery>

namespace velorin::host {

std::optional<SchoolHosts> parseSchoolHosts(const QString& setting)
{
    // Each dot-separated label starts and ends with a letter or digit, so "a-b.c" matches while
    // "-a", "a..b" and "a:443" do not.
    static const QRegularExpression hostName(
        QStringLiteral("^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$"));
    const QStringList parts = setting.split(QLatin1Char(','));
    // Empty parts count, so "a,b," has three and is refused.
    if (parts.size() != 2)
        return std::nullopt;
    const QString sso = parts.at(0).trimmed().toLower();
    const QString academic = parts.at(1).trimmed().toLower();
    if (!hostName.match(sso).hasMatch() || !hostName.match(academic).hasMatch())
        return std::nullopt;
    return SchoolHosts{sso, academic};
}

bool isAllowedSchoolUrl(const QUrl& url, const SchoolHosts& hosts)
{
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return false;
    const QString host = url.host().toLower();
    if (host != hosts.sso && host != hosts.academic)
        return false;
    // port() is -1 when the address names none.
    const int port = url.port();
    return (port == -1 || port == 443) && url.userName().isEmpty() && url.password().isEmpty();
}

QUrl schoolLoginUrl(const SchoolHosts& hosts)
{
    QUrl service;
    service.setScheme(QStringLiteral("https"));
    service.setHost(hosts.academic);
    service.setPath(QStringLiteral("/jwglxt/xtgl/login_ssologin.html"));
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(hosts.sso);
    url.setPath(QStringLiteral("/cas/login"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("service"), QString::fromUtf8(QUrl::toPercentEncoding(service.toString())));
    url.setQuery(query);
    return url;
}

} // namespace velorin::host
