#pragma once

#include <QString>

namespace velorin {

// The signed-in account: normalised project URL, lower-case user id and e-mail address.
struct AccountIdentity {
    QString projectUrl;
    QString userId;
    QString email;

    // Key of the account's data space: lower-case hex SHA-256 of the project URL, a line feed and
    // the user id (64 characters).
    QString spaceKey() const;

    bool operator==(const AccountIdentity& other) const = default;
};

} // namespace velorin
