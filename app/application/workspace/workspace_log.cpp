#include "application/workspace/workspace_log.h"

#include "platform/errors.h"

namespace velorin {

Q_LOGGING_CATEGORY(lcWorkspace, "velorin.workspace")

void logWorkspaceFailure(const char* operation, std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        qCWarning(lcWorkspace, "%s failed (%s).", operation, errorTypeName(e));
    } catch (...) {
        qCWarning(lcWorkspace, "%s failed (unknown).", operation);
    }
}

QCoro::Task<> settledViewLoad(QCoro::Task<> load)
{
    try {
        co_await load;
    } catch (const std::exception& e) {
        qCWarning(lcWorkspace, "View load failed (%s).", errorTypeName(e));
    } catch (...) {
        qCWarning(lcWorkspace, "View load failed (unknown).");
    }
}

} // namespace velorin
