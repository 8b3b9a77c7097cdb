#pragma once

#include <QString>

namespace velorin {

class IdSource;

// The automatic-sync setting of one account space.
struct AutoSyncPreferences {
    bool enabled = false;
};

// Where the setting is kept. Failures are FormatError (unreadable or oversized content) or
// StateError (the file system refused).
class AutoSyncPreferencesStore {
public:
    virtual ~AutoSyncPreferencesStore() = default;
    virtual AutoSyncPreferences read() = 0;
    virtual void write(AutoSyncPreferences preferences) = 0;
};

// auto_sync.json in the space's files root: {"schema_version":1,"enabled":…}, at most 1024
// bytes; a missing file means off. Written under a temporary name beside it and moved over it.
class FileAutoSyncPreferencesStore final : public AutoSyncPreferencesStore {
public:
    FileAutoSyncPreferencesStore(QString path, IdSource& ids);

    AutoSyncPreferences read() override;
    void write(AutoSyncPreferences preferences) override;

    const QString& path() const { return path_; }
    static constexpr qint64 kMaxBytes = 1024;

private:
    QString path_;
    IdSource& ids_;
};

} // namespace velorin
