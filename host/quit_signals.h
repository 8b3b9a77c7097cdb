#pragma once

#include <QObject>

class QSocketNotifier;

namespace velorin::host {

// SIGTERM (the desktop session ending) and SIGINT (Ctrl+C) as a Qt signal on the UI thread.
// The handler only writes one byte to a pipe that a socket notifier reads, so no work runs
// inside it. A second signal once the first has arrived ends the process at once, as the signal
// would by default. A signal ignored when the program started stays ignored. One instance at a
// time; destroying it restores the previous handlers.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // False when the pipe could not be made; the signals then keep their default action.
    bool installed() const { return notifier_ != nullptr; }

Q_SIGNALS:
    void requested(int signal);

private:
    void readPipe();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace velorin::host
