#pragma once

#include <QList>
#include <QString>

namespace velorin {

class JsonValue;

// One text the user sent, with when (ms since the epoch, UTC).
class AiInputEntry {
public:
    // FormatError "Invalid AI input entry." for an empty, untrimmed or too long text.
    AiInputEntry(QString text, qint64 sentAt);

    const QString& text() const { return text_; }
    qint64 sentAt() const { return sentAt_; }

    static AiInputEntry fromJson(const JsonValue& value);
    JsonValue toJson() const;
    // "2026-09-14T08:05:00.000Z"
    static QString timestampText(qint64 instant);

    bool operator==(const AiInputEntry&) const = default;

private:
    QString text_;
    qint64 sentAt_;
};

// What the user is typing and the last ten texts sent, newest first, as kept per data space.
class AiInputSnapshot {
public:
    AiInputSnapshot() = default;
    // FormatError "Invalid AI input snapshot." for an input over 2000, more than 10 entries or
    // two entries with the same text.
    AiInputSnapshot(QString input, QList<AiInputEntry> history);

    const QString& input() const { return input_; }
    const QList<AiInputEntry>& history() const { return history_; }
    bool isEmpty() const { return input_.isEmpty() && history_.isEmpty(); }

    // Strict reading of the stored text; FormatError with the English reason.
    static AiInputSnapshot decode(const QString& text);
    // Compact {"schema":1,"input":…,"history":[…]}.
    QString encode() const;

    bool operator==(const AiInputSnapshot&) const = default;

private:
    QString input_;
    QList<AiInputEntry> history_;
};

// The text of a follow-up request: the earlier request and the supplement.
class AiFollowUp {
public:
    // FormatError with the user's sentence for an empty part or a joint text over 2000.
    static QString compose(const QString& request, const QString& supplement);
};

} // namespace velorin
