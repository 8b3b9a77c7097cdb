#pragma once

namespace velorin {

// Schema version of a space's business database velorin_data.db: the last migration of the chain,
// the user_version every open brings a file to and the version a new backup records.
inline constexpr int kSpaceSchemaVersion = 19;

} // namespace velorin
