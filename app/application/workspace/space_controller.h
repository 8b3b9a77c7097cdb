#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace velorin {

// What the workspace reads and calls of a controller of the open data space: its busy flag, its
// one change signal and its disposal. Kept this small so that a space's controllers can be
// replaced by fakes in tests.
class SpaceController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool busy() const = 0;
    // Marks the controller disposed; it notifies nobody afterwards.
    virtual void dispose() = 0;

Q_SIGNALS:
    void changed();
};

// A controller that reads one view of the space (tasks, academics, personal schedules).
class SpaceViewController : public SpaceController {
    Q_OBJECT
public:
    using SpaceController::SpaceController;

    virtual bool loaded() const = 0;
    // The current failure or refusal text, none after a good load.
    virtual std::optional<QString> message() const = 0;
    // Reads the view again; a read failure does not throw: the controller stays not loaded and
    // sets its message.
    virtual QCoro::Task<> load() = 0;
    // The same after data was written beside the view (a sync's writes): a view whose read grows
    // with the space reads off the window's thread and only swaps the result in on it.
    virtual QCoro::Task<> reload() { return load(); }
    // Completes once no read of the view runs any more; the database may then close.
    virtual QCoro::Task<> settle() { co_return; }
};

} // namespace velorin
