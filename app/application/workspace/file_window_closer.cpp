/*
 * Lets callers wait for one shared closing of the file windows. close() joins or starts a run, and
 * run() reports its result through the AsyncEvent held in closing_. A failed run goes through
 * block(), which locks the workspace state before the waiters are told.
 */
#include "application/workspace/file_window_closer.h"

#include "application/workspace/workspace_log.h"
#include "application/workspace/workspace_state.h"
#include "data/data_space_store.h"
#include "platform/async_event.h"
#include "platform/detached.h"
#include "platform/errors.h"

#include <QPointer>

namespace velorin {

namespace {

QCoro::Task<> noFileWindows() { co_return; }

} // namespace

FileWindowCloser::FileWindowCloser(WorkspaceState& state) : state_(state), closeFileUi_(noFileWindows) {}

FileWindowCloser::~FileWindowCloser() = default;

QString FileWindowCloser::fileWindowsText()
{
    return QStringLiteral("无法关闭旧空间的附件预览或文件窗口。请关闭窗口后重试；数据空间尚未切换。");
}

QCoro::Task<> FileWindowCloser::close()
{
    // A caller that finds a closing under way takes its event, so two overlapping calls run
    // closeFileUi_ once.
    std::shared_ptr<AsyncEvent> outcome = closing_;
    if (!outcome) {
        outcome = std::make_shared<AsyncEvent>();
        // Set before run() starts: with the default closer run() finishes within the call, and
        // closing_ set afterwards would keep a finished event.
        closing_ = outcome;
        startDetached(run(outcome), "Closing file windows");
    }
    auto waiting = AsyncEvent::wait(outcome);
    co_await waiting;
}

QCoro::Task<> FileWindowCloser::run(std::shared_ptr<AsyncEvent> outcome)
{
    QPointer<FileWindowCloser> self(this);
    std::exception_ptr failure;
    try {
        auto closing = closeFileUi_();
        co_await closing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        outcome->fail(std::make_exception_ptr(StateError(fileWindowsText())));
        co_return;
    }
    // Cleared before the event is set, so that a waiter calling close() again starts a new run.
    if (closing_ == outcome)
        closing_.reset();
    if (!failure) {
        blocked_ = false;
        outcome->set();
        co_return;
    }
    logWorkspaceFailure("Closing file windows", failure);
    block();
    outcome->fail(std::make_exception_ptr(StateError(fileWindowsText())));
}

void FileWindowCloser::block()
{
    blocked_ = true;
    state_.locked = true;
    state_.error = fileWindowsText();
    state_.notify();
    // Pages of the old space may still be shown; nothing may be written through them.
    if (state_.bundle && state_.bundle->database.isOpen()) {
        // A throw from here would leave run() before outcome->fail(), and the waiters would not be
        // resumed.
        try {
            DataSpaceStore::pauseWrites(state_.bundle->database);
        } catch (...) {
            logWorkspaceFailure("Closing the write gate", std::current_exception());
        }
    }
}

} // namespace velorin
