#pragma once

#include "platform/json_value.h"

#include <QString>

#include <optional>

namespace velorin {

// The claims of a backend access token: three parts split at ".", no white space, the middle one
// URL-safe Base64 (padding optional) of UTF-8 JSON whose value is an object. None otherwise. The
// signature is the backend's to check; the planner reads the claims only to match the token to
// the account it asked for.
std::optional<JsonObject> accessTokenClaims(const QString& token);

} // namespace velorin
