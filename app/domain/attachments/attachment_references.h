#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace velorin {

// Links and images of course-page Markdown whose URI has the scheme "attachment" (compared in
// lower case) point at an attachment; the id is the URI's path.

// Number of link and image elements per attachment id, in order of first appearance (an image
// inside a link counts apart).
QList<std::pair<QString, qsizetype>> attachmentReferenceCounts(const QString& markdown);

// The ids the body references, in order of first appearance.
QStringList attachmentReferenceIds(const QString& markdown);

// The body with every link and image to the id removed and everything else as written. An edit
// is kept only when a fresh parse shows that nothing but references to the id changed;
// FormatError when that cannot be done safely.
QString removeAttachmentReferences(const QString& markdown, const QString& id);

} // namespace velorin
