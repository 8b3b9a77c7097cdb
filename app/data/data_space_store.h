#pragma once

#include "models/workspace/data_space.h"
#include "platform/sqlite.h"

#include <QString>

#include <optional>

namespace velorin {

// The write gate of one connection as it stands: open, or closed with or without the reminder
// bookkeeping still allowed.
struct SpaceWriteGate {
    bool open = true;
    bool remindersAllowed = false;
};

// Knows where data spaces live on disk: the registry data_spaces.sqlite (account spaces, the
// active space, the welcome flag and the one counter of system-notification ids shared by all
// spaces), the folders of the spaces, and the opening of a space's business database with its
// owner check and write gate. One per run of the program; used on the UI thread.
class DataSpaceStore {
public:
    static constexpr int kRegistryVersion = 2;
    static constexpr qint64 kLastNotificationId = 2147483645;

    DataSpaceStore(QString root, QString offlineDatabasePath);
    // The program's folders (application-support and its databases folder); creates nothing.
    static DataSpaceStore platform();

    DataSpaceStore(DataSpaceStore&&) = default;
    DataSpaceStore& operator=(DataSpaceStore&&) = default;

    // Opens the registry; does nothing when it is already open.
    void initialize();
    void close();
    bool isInitialized() const { return registry_.isOpen(); }

    QString activeKey();
    void setActive(const DataSpace& space);
    bool needsWelcome();
    void completeWelcome();
    qint64 allocateNotificationId();
    void reserveAbove(qint64 highest);
    Database& registry();

    const QString& root() const { return root_; }
    QString databasePath(const DataSpace& space) const;
    QString filesRoot(const DataSpace& space) const;

    // Who runs validateOwner on a space being opened: open() itself, or its caller before the
    // space is used (the opener, on a worker while the views read).
    enum class OwnerCheck { InOpen, ByCaller };
    // Who gives the connection its owner guards and write gate and reserves the notification ids
    // above the space's: open() itself, or its caller with guard() before anything writes to the
    // space or schedules a reminder (the start, once its first page is drawn).
    enum class Guards { InOpen, ByCaller };
    // Opens the space's business database at kSpaceSchemaVersion with its write gate open.
    Database open(const DataSpace& space, OwnerCheck check = OwnerCheck::InOpen, Guards guards = Guards::InOpen);
    void guard(Database& database, const DataSpace& space);

    // Refuses a database holding rows of another owner or broken references. Only reads.
    static void validateOwner(const SqlExecutor& executor, const std::optional<QString>& owner);
    // Closes the write gate of a connection; reminder bookkeeping may go on when asked. The
    // first closing adds the guards that refuse writes while the gate is closed.
    static void pauseWrites(const SqlExecutor& connection, bool keepReminderWork = false);
    // Opens the write gate again (a space kept or restored after an abandoned switch).
    static void resumeWrites(const SqlExecutor& connection);
    // The gate of a connection (open when it has none), and the same gate on another connection
    // to the file, which then refuses what the first one refuses: a worker's writing connection
    // follows the window's.
    static SpaceWriteGate writeGate(const SqlExecutor& connection);
    static void followWriteGate(const SqlExecutor& connection, SpaceWriteGate gate);

    // Creates or resets the gate of a connection (open) and its guard triggers: the 32 that
    // refuse rows of another owner now, the 72 that refuse every write while the gate is closed
    // when it first closes.
    static void installGuards(const SqlExecutor& connection, const std::optional<QString>& owner);

    static QString notInitializedText();
    static QString invalidDirectoryText();

private:
    static qint64 highestNotificationId(const SqlExecutor& connection);
    void directory(const QString& path);
    void registerSpace(const DataSpace& space);
    Database& requireRegistry();

    QString root_;
    QString offlineDatabasePath_;
    Database registry_;
};

} // namespace velorin
