#include "ui/widgets/text_limit.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <memory>

namespace velorin {

namespace {

constexpr char kLimitProperty[] = "velorinTextLimit";

// Removes what the last edit put past the limit. The inserted part is found by comparing with
// the text before the edit: the document's own change range can span more than the insertion
// (an input method's commit reports its whole block).
void cutInsertion(QPlainTextEdit* field, const QString& before)
{
    const int limit = field->property(kLimitProperty).toInt();
    const QString after = field->toPlainText();
    const qsizetype excess = after.size() - limit;
    if (limit <= 0 || excess <= 0 || after.size() <= before.size())
        return;
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before.at(prefix) == after.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
        ++suffix;
    const qsizetype end = after.size() - suffix;
    qsizetype start = std::max(prefix, end - excess);
    if (start >= end)
        return;
    // Never half a surrogate pair.
    if (start > prefix && after.at(start).isLowSurrogate() && after.at(start - 1).isHighSurrogate())
        --start;
    QTextCursor cursor(field->document());
    cursor.joinPreviousEditBlock();
    cursor.setPosition(int(start));
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
}

} // namespace

void limitPlainText(QPlainTextEdit* field, int limit)
{
    const bool watching = field->property(kLimitProperty).isValid();
    field->setProperty(kLimitProperty, std::max(limit, 0));
    if (watching)
        return;
    // The text before each edit; the cut runs once the edit is complete, when the document may
    // be edited again, and its own change only shortens the text.
    auto before = std::make_shared<QString>(field->toPlainText());
    QObject::connect(field->document(), &QTextDocument::contentsChanged, field, [field, before] {
        cutInsertion(field, *before);
        *before = field->toPlainText();
    });
}

} // namespace velorin
