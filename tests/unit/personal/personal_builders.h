/*
 * Builds ready-made record headers, schedules and rules, so a test names only the values it cares
 * about. The record builders take their metadata from one header function, which fixes the
 * creation and update times, so equal arguments give equal records. A separate helper turns an
 * expected exception into its text for comparison with a message.
 */
#pragma once

#include "domain/academic/school_time.h"
#include "models/personal/personal_schedule_plan.h"
#include "platform/errors.h"
#include "support/printers.h"

#include <QString>

#include <functional>

// Small builders for the personal schedule tests: every field has a plain default.
namespace velorin::test {

inline const QString kOwner = QStringLiteral("11111111-2222-4333-8444-555555555555");
inline const QString kZone = QStringLiteral("Asia/Shanghai");
inline constexpr qint64 kCreated = 1'700'000'000'000;

// The instant of a wall time in a zone.
inline qint64 at(const QString& date, const QString& time, const QString& zone = kZone)
{
    return SchoolTime::resolve(date, time, zone);
}

// Both timestamps are kCreated whatever the revision, and a row counts as live unless deletedAt is
// given. Pass std::nullopt as owner for a row without one.
inline RecordMeta header(const QString& id, qint64 revision = 1,
                         std::optional<qint64> deletedAt = std::nullopt,
                         std::optional<QString> owner = kOwner)
{
    return RecordMeta(id, kCreated, kCreated, revision, std::move(owner), deletedAt);
}

inline PersonalSchedule oneOff(const QString& id, qint64 start, qint64 end,
                               const QString& title = QStringLiteral("读书"),
                               const QString& status = QStringLiteral("active"))
{
    return PersonalSchedule(header(id), title, QString(), kZone, status, start, end);
}

// The base status is fixed to active, so a cancelled occurrence is made through patch. The default
// baseRuleRevision of 1 matches the default revision of weekly.
inline PersonalSchedule occurrence(const QString& id, const QString& ruleId,
                                   const QString& originDate, qint64 start, qint64 end,
                                   JsonObject patch = {}, qint64 baseRuleRevision = 1,
                                   const QString& title = QStringLiteral("晨跑"))
{
    return PersonalSchedule(header(id), title, QString(), kZone, QStringLiteral("active"), start,
                            end, ruleId, originDate, baseRuleRevision, std::move(patch));
}

// The id doubles as the rule key, the end falls on the same day and the rule is enabled. An
// overnight rule needs the full constructor.
inline PersonalScheduleRule weekly(const QString& id, const QString& validFrom,
                                   const QString& validUntil, qint64 weekday,
                                   const QString& startTime = QStringLiteral("07:00"),
                                   const QString& endTime = QStringLiteral("08:00"),
                                   const QString& zone = kZone, qint64 revision = 1)
{
    return PersonalScheduleRule(header(id, revision), id, QStringLiteral("晨跑"), QString(),
                                validFrom, validUntil, startTime, endTime, zone, weekday, 0, true);
}

// The text of the VelorinError that fn throws, or "<no error>".
template <typename Error = VelorinError>
QString errorText(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const Error& error) {
        // Only Error and types derived from it are turned into text; another exception leaves the
        // function and fails the test.
        return error.text();
    }
    // A visible marker makes a missing exception fail the comparison with the expected message.
    return QStringLiteral("<no error>");
}

} // namespace velorin::test
