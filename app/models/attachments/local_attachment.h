#pragma once

#include "platform/row_map.h"

#include <QString>

namespace velorin {

// One attached file of a course page (a local row without header or revision).
class LocalAttachment {
public:
    LocalAttachment(QString id, QString coursePageId, QString displayName, QString localUri,
                    bool isImage, qint64 createdAt);

    static LocalAttachment fromMap(const RowMap& row);
    // The managed-path rule: "attachments/<letters, digits, hyphens>.<lower-case extension>".
    static bool isManagedPath(const QString& localUri);
    RowMap toMap() const;

    const QString& id() const { return id_; }
    const QString& coursePageId() const { return coursePageId_; }
    const QString& displayName() const { return displayName_; }
    // "attachments/<id>.<ext>" below the space's files root.
    const QString& localUri() const { return localUri_; }
    bool isImage() const { return isImage_; }
    qint64 createdAt() const { return createdAt_; }

private:
    QString id_;
    QString coursePageId_;
    QString displayName_;
    QString localUri_;
    bool isImage_;
    qint64 createdAt_;
};

} // namespace velorin
