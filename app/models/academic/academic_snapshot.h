#pragma once

#include "models/academic/calendar_exception.h"
#include "models/academic/course.h"
#include "models/academic/course_content.h"
#include "models/attachments/course_page.h"
#include "models/academic/course_rule.h"
#include "models/academic/course_session.h"
#include "models/academic/exam.h"
#include "models/attachments/local_attachment.h"
#include "models/academic/review_item.h"
#include "models/academic/semester.h"
#include "models/academic/semester_period.h"

#include <QHash>
#include <QList>

#include <memory>
#include <optional>

namespace velorin {

// The whole academic state of one data space as one immutable value. Semesters, periods,
// courses and pages hold live rows only; every other list holds soft-deleted rows too.
// Derived snapshots share the lists they do not replace.
class AcademicSnapshot {
public:
    // The lists to replace in copyWith; a list left unset stays the receiver's, shared.
    struct Changes {
        std::optional<QList<Semester>> semesters;
        std::optional<QList<SemesterPeriod>> periods;
        std::optional<QList<Course>> courses;
        std::optional<QList<CoursePage>> pages;
        std::optional<QList<CourseRule>> rules;
        std::optional<QList<CalendarException>> exceptions;
        std::optional<QList<CourseSession>> sessions;
        std::optional<QList<LocalAttachment>> attachments;
        std::optional<QList<CourseContent>> contents;
        std::optional<QList<ReviewItem>> reviews;
        std::optional<QList<Exam>> exams;
    };

    AcademicSnapshot() = default;
    AcademicSnapshot(QList<Semester> semesters, QList<SemesterPeriod> periods,
                     QList<Course> courses, QList<CoursePage> pages, QList<CourseRule> rules,
                     QList<CalendarException> exceptions, QList<CourseSession> sessions,
                     QList<LocalAttachment> attachments, QList<CourseContent> contents,
                     QList<ReviewItem> reviews, QList<Exam> exams);

    // The one shared empty snapshot.
    static const AcademicSnapshot& empty();

    AcademicSnapshot copyWith(const Changes& changes = {}) const;

    const QList<Semester>& semesters() const { return semesters_; }
    const QList<SemesterPeriod>& periods() const { return periods_; }
    const QList<Course>& courses() const { return courses_; }
    const QList<CoursePage>& pages() const { return pages_; }
    const QList<CourseRule>& rules() const { return rules_; }
    const QList<CalendarException>& exceptions() const { return exceptions_; }
    const QList<CourseSession>& sessions() const { return sessions_; }
    const QList<LocalAttachment>& attachments() const { return attachments_; }
    const QList<CourseContent>& contents() const { return contents_; }
    const QList<ReviewItem>& reviews() const { return reviews_; }
    const QList<Exam>& exams() const { return exams_; }

    // Where the first live session, content or review with that id stands in its list; -1 when
    // there is none. Found by id, not by a search: every task linked to a review asks for all three.
    qsizetype liveSessionAt(const QString& id) const;
    qsizetype liveContentAt(const QString& id) const;
    qsizetype liveReviewAt(const QString& id) const;

    // Digest of everything one semester's timetable is generated from: the semester, its
    // periods, its courses, their rules (with sorted weeks), its calendar and their sessions.
    QString scheduleFingerprint(const QString& semesterId) const;
    // Digest of the exams of the semester's courses, soft-deleted ones included.
    QString examFingerprint(const QString& semesterId) const;
    // Digest of all semesters of the snapshot.
    QString semesterCatalogFingerprint() const;

private:
    QList<Semester> semesters_;
    QList<SemesterPeriod> periods_;
    QList<Course> courses_;
    QList<CoursePage> pages_;
    QList<CourseRule> rules_;
    QList<CalendarException> exceptions_;
    QList<CourseSession> sessions_;
    QList<LocalAttachment> attachments_;
    QList<CourseContent> contents_;
    QList<ReviewItem> reviews_;
    QList<Exam> exams_;
    // Positions of the live records by id, made with the lists and shared by copies as they are.
    using Positions = std::shared_ptr<const QHash<QString, qsizetype>>;
    Positions liveSessions_;
    Positions liveContents_;
    Positions liveReviews_;
};

// A rule's row map extended with its teaching weeks ascending under "weeks" (after "enabled").
JsonObject ruleMapWithWeeks(const CourseRule& rule);

// Row maps as JSON objects sorted by their "id" value in code-unit order.
JsonArray sortedById(QList<JsonObject> maps);

} // namespace velorin
