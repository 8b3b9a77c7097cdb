#pragma once

#include "models/updates/app_update_preferences.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace velorin {

class IdSource;

// Where the update controller keeps its preferences between runs.
class AppUpdatePreferencesStore {
public:
    virtual ~AppUpdatePreferencesStore() = default;
    // The default preferences when nothing is stored; throws on a bad file.
    virtual QCoro::Task<AppUpdatePreferences> read() = 0;
    // Replaces what is stored; throws on failure.
    virtual QCoro::Task<> write(AppUpdatePreferences preferences) = 0;
};

// velorin-update-preferences.json in the application-support folder, at most 4,096 bytes; not
// part of any data space. Written under a temporary name beside it and moved over it, so a
// reader sees the old or the new file. The store never deletes or repairs a bad file.
class FileAppUpdatePreferencesStore final : public AppUpdatePreferencesStore {
public:
    static inline const QString kFileName = QStringLiteral("velorin-update-preferences.json");
    static constexpr qint64 kMaxBytes = 4'096;

    // origin: the site origin a cached release is checked against; directory: the
    // application-support folder, asked at each read and write.
    FileAppUpdatePreferencesStore(QString origin, std::function<QString()> directory, IdSource& ids);

    QString path() const;
    // Throws FormatError ("Update preferences too large", the parser's messages) or StateError
    // when the file cannot be opened.
    QCoro::Task<AppUpdatePreferences> read() override;
    // Throws StateError.
    QCoro::Task<> write(AppUpdatePreferences preferences) override;

    AppUpdatePreferences readNow() const;
    void writeNow(const AppUpdatePreferences& preferences) const;

private:
    QString origin_;
    std::function<QString()> directory_;
    IdSource& ids_;
};

} // namespace velorin
