/*
 * Finds the snapshot's course and semester among the academic records and condenses everything the
 * course's assignments depend on into one digest. fingerprint resolves the semester through the
 * course, uses its id to pick periods and exceptions, then adds templates, instances and tasks.
 * Two snapshots can be compared by digest instead of record by record.
 */
#include "models/tasks/assignment_snapshot.h"

#include "platform/digest.h"
#include "platform/errors.h"

#include <algorithm>

namespace velorin {

AssignmentSnapshot::AssignmentSnapshot(AcademicSnapshot academic, QString courseId,
                                       QList<AssignmentTemplate> templates,
                                       QList<AssignmentInstance> instances, QList<VeloTask> tasks)
    : academic_(std::move(academic)), courseId_(std::move(courseId)),
      templates_(std::move(templates)), instances_(std::move(instances)), tasks_(std::move(tasks))
{
}

// Scans by id and returns a reference rather than a copy, so the result must not be kept longer
// than the snapshot. With no empty value to return, a missing course has to be an exception.
const Course& AssignmentSnapshot::course() const
{
    for (const Course& course : academic_.courses()) {
        if (course.id() == courseId_)
            return course;
    }
    throw StateError(QStringLiteral("课程不存在，请重新打开。"));
}

const Semester& AssignmentSnapshot::semester() const
{
    // A missing course throws here first, with its own message, before any semester is looked at.
    const QString& semesterId = course().semesterId();
    for (const Semester& semester : academic_.semesters()) {
        if (semester.id() == semesterId)
            return semester;
    }
    throw StateError(QStringLiteral("课程所在学期不存在，请重新打开。"));
}

QString AssignmentSnapshot::fingerprint() const
{
    const Semester& term = semester();
    // The parts are told apart by position, and an empty list still adds an empty array, so later
    // parts keep their places.
    JsonArray items;
    items.emplace_back(jsonFromRowMap(course().toMap()));
    items.emplace_back(jsonFromRowMap(term.toMap()));

    JsonArray periods;
    for (const SemesterPeriod& period : academic_.periods()) {
        if (period.semesterId() == term.id())
            periods.emplace_back(jsonFromRowMap(period.toMap()));
    }
    items.emplace_back(std::move(periods));

    JsonArray exceptions;
    for (const CalendarException& exception : academic_.exceptions()) {
        if (exception.semesterId() == term.id())
            exceptions.emplace_back(jsonFromRowMap(exception.toMap()));
    }
    items.emplace_back(std::move(exceptions));

    JsonArray templates;
    for (const AssignmentTemplate& item : templates_) {
        JsonObject map = jsonFromRowMap(item.toMap());
        // The template's row leaves its weeks out, so they are added here. Sorting a copy makes
        // weeks 5, 3 and 3, 5 give the same digest.
        QList<qint64> weeks = item.weeks();
        std::sort(weeks.begin(), weeks.end());
        JsonArray list;
        for (qint64 week : weeks)
            list.emplace_back(week);
        map.insert(QStringLiteral("weeks"), JsonValue(std::move(list)));
        templates.emplace_back(std::move(map));
    }
    items.emplace_back(std::move(templates));

    JsonArray instances;
    for (const AssignmentInstance& instance : instances_)
        instances.emplace_back(jsonFromRowMap(instance.toMap()));
    items.emplace_back(std::move(instances));

    // Ordered by id, so the order in which tasks were loaded does not matter. A task's row omits
    // its assignment, which counts through the instances above.
    QList<JsonObject> tasks;
    for (const VeloTask& task : tasks_)
        tasks.append(jsonFromRowMap(task.toMap()));
    items.emplace_back(sortedById(std::move(tasks)));

    return stableDigest(JsonValue(std::move(items)));
}

} // namespace velorin
