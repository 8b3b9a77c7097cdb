/*
 * Takes down one open data space and tells whether its controllers still work. close() is the
 * orderly way: a coroutine that disposes the parts, waits for the views to settle and then closes
 * the connection. The destructor cannot wait, so it only disposes, and only when close() was never
 * started. Parts that were never built are null pointers and are skipped throughout.
 */
#include "application/workspace/workspace_bundle.h"

#include "platform/errors.h"

#include <QLoggingCategory>

namespace velorin {

namespace {
Q_LOGGING_CATEGORY(lcBundle, "velorin.workspace")
}

WorkspaceBundle::~WorkspaceBundle()
{
    // A bundle dropped without close still must not leave live controllers behind.
    if (!closed_) {
        for (SpaceController* controller : {static_cast<SpaceController*>(tasks.get()),
                                            static_cast<SpaceController*>(academic.get()),
                                            static_cast<SpaceController*>(personal.get()), syncPreparation.get(),
                                            static_cast<SpaceController*>(cloudSync.get())}) {
            if (controller)
                controller->dispose();
        }
        if (reminders)
            reminders->dispose();
    }
}

QList<SpaceController*> WorkspaceBundle::waitedControllers() const
{
    QList<SpaceController*> list;
    for (SpaceController* controller : {static_cast<SpaceController*>(tasks.get()),
                                        static_cast<SpaceController*>(academic.get()),
                                        static_cast<SpaceController*>(personal.get()), syncPreparation.get(),
                                        static_cast<SpaceController*>(cloudSync.get())}) {
        if (controller)
            list.append(controller);
    }
    return list;
}

bool WorkspaceBundle::working() const
{
    for (SpaceController* controller : waitedControllers()) {
        if (controller->busy())
            return true;
    }
    return false;
}

bool WorkspaceBundle::viewsBusy() const
{
    // cloudSync is left out here and is the only difference from waitedControllers(): while just a
    // cloud sync runs, viewsBusy() is false although working() is true.
    for (SpaceController* controller : {static_cast<SpaceController*>(tasks.get()),
                                        static_cast<SpaceController*>(academic.get()),
                                        static_cast<SpaceController*>(personal.get()), syncPreparation.get()}) {
        if (controller && controller->busy())
            return true;
    }
    return false;
}

QCoro::Task<> WorkspaceBundle::close()
{
    if (closed_)
        co_return;
    // Set before the first co_await, so a second call made during the wait returns at once,
    // without waiting for the first to finish, and the destructor does not dispose again.
    closed_ = true;
    std::exception_ptr failure;
    if (cloudSync) {
        cloudSync->dispose();
        try {
            auto closing = cloudSync->close();
            co_await closing;
        } catch (...) {
            // Kept instead of thrown at once: the remaining controllers must still be disposed and
            // the database closed.
            failure = std::current_exception();
        }
    }
    if (reminders)
        reminders->dispose();
    if (syncPreparation)
        syncPreparation->dispose();
    if (tasks)
        tasks->dispose();
    if (academic)
        academic->dispose();
    if (personal)
        personal->dispose();
    // No view may still read the file when its connection closes.
    for (SpaceViewController* view : {tasks.get(), academic.get(), personal.get()}) {
        if (view) {
            auto settling = view->settle();
            co_await settling;
        }
    }
    database.close();
    // The gateway's failure reaches the caller only now, with the database already closed. An
    // exception not derived from std::exception leaves from the inner rethrow, without the log
    // line.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            qCWarning(lcBundle, "Closing the cloud sync gateway failed (%s).", errorTypeName(e));
        }
        std::rethrow_exception(failure);
    }
}

} // namespace velorin
