/*
 * Counts the changes of a prepared course import and writes them up as a summary in Chinese, one
 * line per kind of record. Each session change is meant to fall into one of four groups: added,
 * restored, cancelled or updated. The last is what remains after the other three, so their
 * conditions must not overlap.
 */
#include "domain/imports/course_import_plan.h"

#include <algorithm>

namespace velorin {

namespace {

template <typename T>
qsizetype additions(const QList<ImportChange<T>>& changes)
{
    return std::count_if(changes.begin(), changes.end(),
                         [](const ImportChange<T>& change) { return change.isAddition(); });
}

} // namespace

qsizetype CourseImportPlan::addedCourses() const { return additions(courseChanges); }

qsizetype CourseImportPlan::addedRules() const { return additions(ruleChanges); }

qsizetype CourseImportPlan::addedSessions() const
{
    return std::count_if(sessionChanges.begin(), sessionChanges.end(),
                         [](const SessionChange& change) { return !change.before(); });
}

qsizetype CourseImportPlan::restoredSessions() const
{
    return std::count_if(sessionChanges.begin(), sessionChanges.end(),
                         [](const SessionChange& change) { return change.restores(); });
}

qsizetype CourseImportPlan::cancelledSessions() const
{
    // A restored session counts as restored only, whatever its new base status.
    return std::count_if(sessionChanges.begin(), sessionChanges.end(), [](const SessionChange& change) {
        // Requiring a stored record leaves a new session that is already cancelled among the added
        // ones.
        return change.before() && !change.restores() && change.cancelled();
    });
}

qsizetype CourseImportPlan::updatedSessions() const
{
    // With 10 changes, of which 4 are added, 1 restored and 2 cancelled, 3 are updated. A change
    // counted in two groups would make this too small.
    return sessionChanges.size() - addedSessions() - restoredSessions() - cancelledSessions();
}

QString CourseImportPlan::summaryText() const
{
    const auto number = [](qsizetype value) { return QString::number(value); };
    // Every change that is not an addition counts as an update; for rules that figure takes in the
    // restored ones, as its label says.
    QStringList lines{
        QStringLiteral("课程：新增 ") + number(addedCourses()) + QStringLiteral("，更新 ")
            + number(courseChanges.size() - addedCourses()) + QStringLiteral("，不变 ") + number(unchangedCourses),
        QStringLiteral("规则：新增 ") + number(addedRules()) + QStringLiteral("，更新/恢复 ")
            + number(ruleChanges.size() - addedRules()) + QStringLiteral("，不变 ") + number(unchangedRules),
        QStringLiteral("课次：新增 ") + number(addedSessions()) + QStringLiteral("，更新 ") + number(updatedSessions())
            + QStringLiteral("，恢复 ") + number(restoredSessions()) + QStringLiteral("，基准取消 ")
            + number(cancelledSessions()),
    };
    if (changedSemester)
        lines.append(QStringLiteral("学期：补齐至 ") + number(changedSemester->weekCount()) + QStringLiteral(" 周，结束 ")
                     + changedSemester->endDate());
    if (!exceptionChanges.isEmpty()) {
        const qsizetype added = additions(exceptionChanges);
        lines.append(QStringLiteral("校历：新增 ") + number(added) + QStringLiteral("，更新 ")
                     + number(exceptionChanges.size() - added));
    }
    // Depends on the fingerprint, not on the changes: once exam data was fetched the line appears
    // even with zero counts, whereas the calendar line above needs at least one change.
    if (examFingerprint) {
        const qsizetype added = additions(examChanges);
        lines.append(QStringLiteral("考试：新增 ") + number(added) + QStringLiteral("，更新 ")
                     + number(examChanges.size() - added));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace velorin
