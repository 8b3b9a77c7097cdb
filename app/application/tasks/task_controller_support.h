#pragma once

namespace velorin {

// Shared by the sources of TaskController; not for other callers.

// "<what> (<type>)." on the tasks category: the operation and the error type, never user data.
void logTaskFailure(const char* what, const char* type);

} // namespace velorin
