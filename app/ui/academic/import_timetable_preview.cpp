/*
 * Turns the snapshot in an import plan into cards for a day view. The constructor filters and
 * sorts the sessions once, then hands the view a function that picks out and words the cards of a
 * requested date. That function works on its own copies, so the preview stays as it was built.
 */
#include "ui/academic/import_timetable_preview.h"

#include "domain/academic/school_time.h"
#include "domain/agenda/schedule_query.h"
#include "ui/look/theme.h"
#include "ui/widgets/day_columns_view.h"
#include "ui/widgets/import_page_parts.h"

#include <QHash>
#include <QVBoxLayout>

#include <algorithm>

namespace velorin {

namespace {

// Pads both parts, so five past eight reads "08:05". An instant without a reading in the zone
// gives empty text.
QString clockText(qint64 instant, const QString& zone)
{
    const std::optional<ZonedReading> reading = SchoolTime::tryLocal(instant, zone);
    if (!reading)
        return QString();
    return QStringLiteral("%1:%2").arg(reading->hour, 2, 10, QLatin1Char('0')).arg(reading->minute, 2, 10, QLatin1Char('0'));
}

// Builds the zero-padded form, such as "2025-03-07", that the cards compare with originDate().
QString dateOf(qint64 instant, const QString& zone)
{
    const std::optional<ZonedReading> reading = SchoolTime::tryLocal(instant, zone);
    if (!reading)
        return QString();
    return QStringLiteral("%1-%2-%3")
        .arg(reading->year, 4, 10, QLatin1Char('0'))
        .arg(reading->month, 2, 10, QLatin1Char('0'))
        .arg(reading->day, 2, 10, QLatin1Char('0'));
}

} // namespace

ImportTimetablePreview::ImportTimetablePreview(CourseImportPlan plan, QWidget* parent)
    : QWidget(parent), plan_(std::move(plan))
{
    setObjectName(QStringLiteral("import-timetable-preview"));
    std::optional<Semester> semester;
    // Without a match the zone stays empty and the view opens on the current date instead of the
    // first teaching week.
    for (const Semester& each : plan_.snapshot.semesters()) {
        if (each.id() == plan_.semesterId)
            semester = each;
    }
    const QString zone = semester ? semester->timezone() : QString();
    // This map is also the filter for the sessions below: a session whose course is not in it is
    // dropped.
    QHash<QString, Course> courses;
    for (const Course& course : plan_.snapshot.courses()) {
        if (course.semesterId() == plan_.semesterId && !course.archivedAt())
            courses.insert(course.id(), course);
    }
    QList<CourseSession> sessions;
    for (const CourseSession& session : plan_.snapshot.sessions()) {
        if (session.meta().isLive() && courses.contains(session.courseId()))
            sessions.append(session);
    }
    // Sorting once here puts the cards of each day in order of their start.
    std::sort(sessions.begin(), sessions.end(),
              [](const CourseSession& a, const CourseSession& b) { return a.start() < b.start(); });

    // Captures by value, because the view calls this after the constructor's locals are gone.
    auto cards = [sessions, courses, zone](const QString& date) {
        QList<DayColumnsView::DayCard> result;
        const std::optional<std::pair<qint64, qint64>> day = importpage::dayBounds(date, zone);
        if (!day)
            return result;
        for (const CourseSession& session : sessions) {
            // A session belongs to each day it touches: one from 23:00 to 01:00 appears on both.
            if (!ScheduleQuery::intersects(session.start(), session.end(), day->first, day->second))
                continue;
            // The lookup needs no end check, since sessions holds only entries whose course is in
            // the map.
            const Course& course = *courses.constFind(session.courseId());
            QStringList lines{course.name(),
                              clockText(session.start(), zone) + QStringLiteral("–") + clockText(session.end(), zone),
                              session.reference() + QStringLiteral(" · ") + session.location()};
            if (session.status() != QLatin1String("active"))
                lines.append(QStringLiteral("已取消"));
            if (!session.patch().isEmpty())
                lines.append(QStringLiteral("保留单次修改"));
            // A session that began as "2025-10-08" but now starts on 2025-10-11 gets the line "由
            // 2025-10-08 调来".
            if (session.originDate() != dateOf(session.start(), zone))
                lines.append(QStringLiteral("由 ") + session.originDate() + QStringLiteral(" 调来"));
            const bool active = session.status() == QLatin1String("active");
            result.append({lines, active ? theme::withAlpha(QColor(course.color()), 26) : theme::kInactiveTile});
        }
        return result;
    };
    const QDate start = QDate::fromString(semester ? semester->week1Monday() : QString(), QStringLiteral("yyyy-MM-dd"));
    view_ = new DayColumnsView(start.isValid() ? start : QDate::currentDate(), cards, QStringLiteral("无课次"), this);
    view_->setNote(QStringLiteral("仅预览所选学期的课程，按 ") + zone + QStringLiteral(" 显示。灰色为取消课次。"));
    view_->setPickerRange(QDate(1900, 1, 1), QDate(2200, 1, 1));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

} // namespace velorin
