#pragma once

#include <QString>
#include <QUrl>

#include <optional>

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

// The single-sign-on login page with the academic system as its service.
QUrl schoolLoginUrl(const SchoolHosts& hosts);

} // namespace velorin::host
