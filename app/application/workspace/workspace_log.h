#pragma once

#include <QCoroTask>
#include <QLoggingCategory>

#include <exception>

namespace velorin {

// The workspace's debug lines name the operation and the error type only, never the error's
// text, which can hold user data.
Q_DECLARE_LOGGING_CATEGORY(lcWorkspace)

void logWorkspaceFailure(const char* operation, std::exception_ptr failure);

// A view load never throws by contract; this keeps a faulty one from ending the wait for the
// others early.
QCoro::Task<> settledViewLoad(QCoro::Task<> load);

} // namespace velorin
