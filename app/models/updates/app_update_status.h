#pragma once

#include "platform/errors.h"

#include <QString>

namespace velorin {

// What the update controller shows: nothing to offer, a feed request under way, nothing newer
// found, a release offered, the last manual check failed (an error text is set), or the
// installed version cannot be read (no check ever runs).
enum class AppUpdateStatus { idle, checking, upToDate, updateAvailable, failed, unsupported };

// "AppUpdateStatus." followed by the member name.
QString name(AppUpdateStatus status);

// A failure of an update check, carrying the one sentence shown to the user.
class AppUpdateException : public VelorinError {
public:
    using VelorinError::VelorinError;
    const char* typeName() const noexcept override { return "AppUpdateException"; }
};

} // namespace velorin
