#pragma once

#include "models/account/account_identity.h"

#include <QString>

#include <optional>

namespace velorin {

// One isolated copy of all user data: the offline space or one account's space.
class DataSpace {
public:
    // The offline space, without identity.
    DataSpace() = default;
    explicit DataSpace(AccountIdentity identity) : identity_(std::move(identity)) {}

    static DataSpace offline() { return DataSpace(); }
    static inline const QString kOfflineKey = QStringLiteral("offline");

    const std::optional<AccountIdentity>& identity() const { return identity_; }
    bool isOffline() const { return !identity_.has_value(); }
    // "offline", or the account's space key. Spaces are the same exactly when their keys are.
    QString key() const { return identity_ ? identity_->spaceKey() : kOfflineKey; }
    QString label() const;
    // The owner of the space's rows: the account's user id, none offline.
    std::optional<QString> owner() const;

    bool sameSpace(const DataSpace& other) const { return key() == other.key(); }

private:
    std::optional<AccountIdentity> identity_;
};

} // namespace velorin
