/*
 * Logs a failed workspace operation by its name and error type, and wraps a view load so that its
 * exception ends in that log.
 */
#include "application/workspace/workspace_log.h"

#include "platform/errors.h"

namespace velorin {

Q_LOGGING_CATEGORY(lcWorkspace, "velorin.workspace")

void logWorkspaceFailure(const char* operation, std::exception_ptr failure)
{
    qCWarning(lcWorkspace, "%s failed (%s).", operation, errorTypeName(failure));
}

QCoro::Task<> settledViewLoad(QCoro::Task<> load)
{
    try {
        co_await load;
    } catch (...) {
        logWorkspaceFailure("View load", std::current_exception());
    }
}

} // namespace velorin
