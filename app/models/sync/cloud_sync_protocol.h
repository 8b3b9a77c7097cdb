#pragma once

#include <QString>

namespace velorin {

// The version of the contract between the planner and the backend's sync functions, named here
// only: it is the suffix of the functions' names and the "protocol_version" their answers carry,
// and the planner calls and accepts exactly this version. backend/README.md says when it changes
// and what changes with it.
inline constexpr int kSyncProtocolVersion = 1;

// The backend's three sync functions.
enum class SyncFunction { pull, push, version };

// The function's name in a version: "velorin_pull_v1", "velorin_push_v1",
// "velorin_sync_version_v1" for version 1.
QString syncFunctionName(SyncFunction function, int version = kSyncProtocolVersion);

} // namespace velorin
