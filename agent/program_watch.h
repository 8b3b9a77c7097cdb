#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

#include <sys/types.h>

namespace velorin::agent {

// Tells when the running agent's own program file is replaced by another one, as a package
// upgrade installs the new version over the running one. Follows its folder (a replacement is
// a rename into it), so that nothing polls.
class ProgramWatch : public QObject {
    Q_OBJECT
public:
    // program: the path the running program was started from.
    explicit ProgramWatch(QString program, QObject* parent = nullptr);

Q_SIGNALS:
    // Once for each new file that stands at the program's path.
    void replaced();

private:
    void look();

    QFileSystemWatcher watcher_;
    QString program_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool known_ = false;
};

} // namespace velorin::agent
