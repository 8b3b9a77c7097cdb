#pragma once

#include "models/common/record_meta.h"
#include "platform/json_value.h"

#include <QString>

#include <optional>

namespace velorin {

// What happens to an active future occurrence that leaves its rule. Only ever held in memory,
// keyed by schedule id.
enum class PersonalRemovalChoice { keep, cancel };

// One personal event with its own IANA zone: a one-off (no rule fields, empty patch) or one
// occurrence of a weekly rule, identified by (rule id, origin date). Single edits of an
// occurrence live in the override patch so that re-expanding the rule keeps them.
class PersonalSchedule {
public:
    PersonalSchedule(RecordMeta meta, QString baseTitle, QString baseNotes, QString baseTimezone,
                     QString baseStatus, qint64 baseStart, qint64 baseEnd,
                     std::optional<QString> ruleId = std::nullopt,
                     std::optional<QString> originDate = std::nullopt,
                     std::optional<qint64> baseRuleRevision = std::nullopt,
                     JsonObject overridePatch = {});

    // override_patch missing or NULL reads as an empty patch; any other value must be the text
    // of a JSON object. FormatError otherwise.
    static PersonalSchedule fromMap(const RowMap& row);
    RowMap toMap() const;

    const RecordMeta& meta() const { return meta_; }
    const QString& id() const { return meta_.id(); }
    const QString& baseTitle() const { return baseTitle_; }
    const QString& baseNotes() const { return baseNotes_; }
    const QString& baseTimezone() const { return baseTimezone_; }
    const QString& baseStatus() const { return baseStatus_; }
    qint64 baseStart() const { return baseStart_; }
    qint64 baseEnd() const { return baseEnd_; }
    const std::optional<QString>& ruleId() const { return ruleId_; }
    const std::optional<QString>& originDate() const { return originDate_; }
    const std::optional<qint64>& baseRuleRevision() const { return baseRuleRevision_; }
    // Held with its keys in ascending order, the order the column is written in.
    const JsonObject& overridePatch() const { return overridePatch_; }
    bool isOccurrence() const { return ruleId_.has_value(); }

    // Effective values: the patch's value where it holds one of the right type, else the base.
    QString title() const;
    QString notes() const;
    qint64 start() const;
    qint64 end() const;
    QString timezone() const;
    QString status() const;
    // Effective status "active" and not soft-deleted.
    bool active() const;

    // "title", "notes", "start_at", "end_at", "timezone", "status" in this order: the base values,
    // and the same with every patch entry laid over them (values as stored, of any type).
    JsonObject baseValues() const;
    JsonObject effectiveValues() const;

    // Copies with one part replaced; everything else stays.
    PersonalSchedule withMeta(RecordMeta meta) const;
    PersonalSchedule withPatch(JsonObject patch) const;
    PersonalSchedule withBaseStatus(QString status) const;

    // Every column equal (the patch compared in its key order).
    bool operator==(const PersonalSchedule& other) const;
    bool operator!=(const PersonalSchedule& other) const { return !(*this == other); }

private:
    RecordMeta meta_;
    QString baseTitle_;
    QString baseNotes_;
    QString baseTimezone_;
    QString baseStatus_;
    qint64 baseStart_;
    qint64 baseEnd_;
    std::optional<QString> ruleId_;
    std::optional<QString> originDate_;
    std::optional<qint64> baseRuleRevision_;
    JsonObject overridePatch_;
};

} // namespace velorin
