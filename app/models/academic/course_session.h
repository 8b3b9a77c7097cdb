#pragma once

#include "models/common/record_meta.h"
#include "models/academic/session_type.h"
#include "platform/json_value.h"

namespace velorin {

class JsonUtf8Writer;

// One dated class meeting: generated from a rule (ruleId set) or a manual single session. The
// base fields are what rule, periods and calendar give; the user's changes live only in the
// override patch ("start_at", "end_at", "location", "status"), so regeneration keeps them.
class CourseSession {
public:
    CourseSession(RecordMeta meta, QString courseId, std::optional<QString> ruleId,
                  QString originDate, std::optional<qint64> sourceWeek, qint64 lessonIndex,
                  qint64 baseStart, qint64 baseEnd, QString baseLocation, SessionType baseType,
                  QString baseStatus, qint64 baseRuleRevision, QString calendarFingerprint,
                  JsonObject patch = {});

    // override_patch must be JSON object text; FormatError otherwise.
    static CourseSession fromMap(const RowMap& row);
    // The same from the current row of a query of the sessions table, read by column.
    static CourseSession fromRow(const Statement& row);
    RowMap toMap() const;
    // The bytes of writer.row(toMap()), without building the map (schedule fingerprints write
    // a row per session).
    void writeRow(JsonUtf8Writer& writer) const;

    const RecordMeta& meta() const { return meta_; }
    const QString& id() const { return meta_.id(); }
    const QString& courseId() const { return courseId_; }
    const std::optional<QString>& ruleId() const { return ruleId_; }
    const QString& originDate() const { return originDate_; }
    const std::optional<qint64>& sourceWeek() const { return sourceWeek_; }
    qint64 lessonIndex() const { return lessonIndex_; }
    qint64 baseStart() const { return baseStart_; }
    qint64 baseEnd() const { return baseEnd_; }
    const QString& baseLocation() const { return baseLocation_; }
    SessionType baseType() const { return baseType_; }
    const QString& baseStatus() const { return baseStatus_; }
    qint64 baseRuleRevision() const { return baseRuleRevision_; }
    const QString& calendarFingerprint() const { return calendarFingerprint_; }
    const JsonObject& patch() const { return patch_; }

    // Effective readings: the patch's value where it holds one of the right type, else the base.
    qint64 start() const;
    qint64 end() const;
    QString location() const;
    QString status() const;
    // Effective status "active" and not soft-deleted.
    bool active() const;
    // "S3" for a manual session, "W5L2" for a rule session.
    QString reference() const;
    // Revised to now with the given patch; base fields unchanged.
    CourseSession withPatch(const JsonObject& patch, qint64 now) const;

private:
    RecordMeta meta_;
    QString courseId_;
    std::optional<QString> ruleId_;
    QString originDate_;
    std::optional<qint64> sourceWeek_;
    qint64 lessonIndex_;
    qint64 baseStart_;
    qint64 baseEnd_;
    QString baseLocation_;
    SessionType baseType_;
    QString baseStatus_;
    qint64 baseRuleRevision_;
    QString calendarFingerprint_;
    JsonObject patch_;
};

} // namespace velorin
