#pragma once

#include "models/academic/academic_snapshot.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velorin {

// One session write of a plan: the stored session (none when new) and the one to write.
class SessionChange {
public:
    SessionChange(std::optional<CourseSession> before, CourseSession after)
        : before_(std::move(before)), after_(std::move(after))
    {
    }

    const std::optional<CourseSession>& before() const { return before_; }
    const CourseSession& after() const { return after_; }

    // The change turns the base of the session to cancelled.
    bool cancelled() const;
    // The change brings a soft-deleted session back.
    bool restores() const;

private:
    std::optional<CourseSession> before_;
    CourseSession after_;
};

// A previewed timetable change of one semester: the fingerprint of the state it started from,
// the whole snapshot after it, its session changes, warnings and the drafts written with it.
class SchedulePlan {
public:
    struct Drafts {
        std::optional<Semester> semester;
        std::optional<QList<SemesterPeriod>> periods;
        std::optional<CourseRule> rule;
        std::optional<CalendarException> exception;
        std::optional<QString> restoringRuleId;
        std::optional<QString> restoringCalendarId;
    };

    SchedulePlan(QString semesterId, QString fingerprint, AcademicSnapshot snapshot,
                 QList<SessionChange> changes, QStringList warnings, Drafts drafts = {});

    const QString& semesterId() const { return semesterId_; }
    const QString& fingerprint() const { return fingerprint_; }
    const AcademicSnapshot& snapshot() const { return snapshot_; }
    const QList<SessionChange>& changes() const { return changes_; }
    const QStringList& warnings() const { return warnings_; }
    const std::optional<Semester>& semester() const { return drafts_.semester; }
    const std::optional<QList<SemesterPeriod>>& periods() const { return drafts_.periods; }
    const std::optional<CourseRule>& rule() const { return drafts_.rule; }
    const std::optional<CalendarException>& exception() const { return drafts_.exception; }
    const std::optional<QString>& restoringRuleId() const { return drafts_.restoringRuleId; }
    const std::optional<QString>& restoringCalendarId() const { return drafts_.restoringCalendarId; }

    // Counts for the preview.
    qsizetype added() const;
    qsizetype restored() const;
    qsizetype cancelled() const;
    qsizetype updated() const;
    bool hasChanges() const;

private:
    QString semesterId_;
    QString fingerprint_;
    AcademicSnapshot snapshot_;
    QList<SessionChange> changes_;
    QStringList warnings_;
    Drafts drafts_;
};

} // namespace velorin
