/*
 * Converts attachments to and from rows and tests file paths against the managed-path rule.
 * Reading a row checks types only; the path rule is a separate question that the caller asks
 * through isManagedPath.
 */
#include "models/attachments/local_attachment.h"

#include "models/common/row_fields.h"

#include <QRegularExpression>

namespace velorin {

LocalAttachment::LocalAttachment(QString id, QString coursePageId, QString displayName,
                                 QString localUri, bool isImage, qint64 createdAt)
    : id_(std::move(id)), coursePageId_(std::move(coursePageId)),
      displayName_(std::move(displayName)), localUri_(std::move(localUri)), isImage_(isImage),
      createdAt_(createdAt)
{
}

bool LocalAttachment::isManagedPath(const QString& localUri)
{
    // Anchored at both ends: "$" alone would also accept a trailing line feed.
    static const QRegularExpression rule(
        QRegularExpression::anchoredPattern(QStringLiteral("attachments/[a-zA-Z0-9-]+\\.[a-z0-9]+")));
    // Neither slash nor dot may occur in the name, so a match stays directly inside the folder:
    // "attachments/a-1.pdf" passes, "attachments/a/b.pdf" and "attachments/a.PDF" do not.
    return rule.match(localUri).hasMatch();
}

LocalAttachment LocalAttachment::fromMap(const RowMap& row)
{
    // An is_image other than 1 reads as false, so a stored 2 would be written back as 0.
    return LocalAttachment(fields::text(row, "id"), fields::text(row, "course_page_id"),
                           fields::text(row, "display_name"), fields::text(row, "local_uri"),
                           fields::integer(row, "is_image") == 1,
                           fields::instant(row, "created_at"));
}

RowMap LocalAttachment::toMap() const
{
    // The flag is written as qint64 because fields::integer refuses a bool variant when the row is
    // read back.
    return RowMap{{QStringLiteral("id"), id_},
                  {QStringLiteral("course_page_id"), coursePageId_},
                  {QStringLiteral("display_name"), displayName_},
                  {QStringLiteral("local_uri"), localUri_},
                  {QStringLiteral("is_image"), qint64(isImage_ ? 1 : 0)},
                  {QStringLiteral("created_at"), createdAt_}};
}

} // namespace velorin
