#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace velorin {

class AsyncEvent;
struct WorkspaceState;

// Closes the file preview and sharing windows of the open space before its data goes away. Runs
// the platform's closing once for everyone waiting at the same time; a failure locks the
// workspace and closes the open space's write gate until a later closing succeeds.
class FileWindowCloser : public QObject {
    Q_OBJECT
public:
    using CloseFileUi = std::function<QCoro::Task<>()>;

    explicit FileWindowCloser(WorkspaceState& state);
    ~FileWindowCloser() override;

    // On this desktop platform there are no such windows, so the default completes at once.
    void setCloseFileUi(CloseFileUi closeFileUi) { closeFileUi_ = std::move(closeFileUi); }

    // Throws a state error with fileWindowsText() when the windows could not be closed.
    QCoro::Task<> close();
    // The last closing failed.
    bool blocked() const { return blocked_; }
    // A closing is running.
    bool closing() const { return closing_ != nullptr; }

    static QString fileWindowsText();

private:
    QCoro::Task<> run(std::shared_ptr<AsyncEvent> outcome);
    void block();

    WorkspaceState& state_;
    CloseFileUi closeFileUi_;
    std::shared_ptr<AsyncEvent> closing_;
    bool blocked_ = false;
};

} // namespace velorin
