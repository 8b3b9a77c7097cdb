#pragma once

#include <QCoroTask>

namespace velorin {

// Starts work that nobody awaits. A failure is caught and logged with the operation's name and
// the error type only, so no exception leaves a detached coroutine.
void startDetached(QCoro::Task<> task, const char* operation);
void startDetached(QCoro::Task<bool> task, const char* operation);

} // namespace velorin
