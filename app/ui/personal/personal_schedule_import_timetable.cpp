/*
 * Builds a day-by-day view of the schedules that an import plan would leave behind. The
 * constructor filters and sorts the plan's result once, then hands DayColumnsView a callback that
 * produces the cards for one date at a time. The zone read from the plan is used for day bounds,
 * card times, the opening date and the note, so all four agree. The widget keeps no link to the
 * plan, so a changed plan needs a new widget.
 */
#include "ui/personal/personal_schedule_import_timetable.h"

#include "domain/agenda/schedule_query.h"
#include "models/imports/personal_schedule_import.h"
#include "ui/personal/personal_display.h"
#include "ui/look/theme.h"
#include "ui/widgets/day_columns_view.h"
#include "ui/widgets/import_page_parts.h"

#include <QVBoxLayout>

#include <algorithm>

namespace velorin {

// The first "timezone" row wins and its value is returned unchecked; the fixed zone applies only
// when there is no draft or no such row.
QString PersonalScheduleImportTimetable::zoneOf(const PersonalScheduleImportPlan& plan)
{
    if (plan.importDraft) {
        for (const ImportRow& row : plan.importDraft->metaRows()) {
            if (row.value(QStringLiteral("key")) == QLatin1String("timezone"))
                return row.value(QStringLiteral("value"));
        }
    }
    return QStringLiteral("Asia/Shanghai");
}

QDate PersonalScheduleImportTimetable::initialDate(const PersonalScheduleImportPlan& plan)
{
    qint64 instant = plan.preparedAt;
    if (!plan.scheduleChanges.isEmpty()) {
        // min_element returns end() for an empty list, so the isEmpty test must come before this
        // dereference. It compares the start after the change, not the one before it.
        instant = std::min_element(plan.scheduleChanges.begin(), plan.scheduleChanges.end(),
                                   [](const PersonalScheduleChange& a, const PersonalScheduleChange& b) {
                                       return a.after.start() < b.after.start();
                                   })
                      ->after.start();
    }
    return personal::today(instant, zoneOf(plan));
}

PersonalScheduleImportTimetable::PersonalScheduleImportTimetable(const PersonalScheduleImportPlan& plan,
                                                                 QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("personal-import-timetable"));
    const QString zone = zoneOf(plan);
    QList<PersonalSchedule> schedules;
    for (const PersonalSchedule& schedule : plan.resultSnapshot.schedules()) {
        if (schedule.meta().isLive())
            schedules.append(schedule);
    }
    std::sort(schedules.begin(), schedules.end(),
              [](const PersonalSchedule& a, const PersonalSchedule& b) { return a.start() < b.start(); });
    // The lists are captured by value because the view keeps calling this after the constructor
    // has returned.
    auto cards = [schedules, zone](const QString& date) {
        QList<DayColumnsView::DayCard> result;
        const std::optional<std::pair<qint64, qint64>> day = importpage::dayBounds(date, zone);
        if (!day)
            return result;
        for (const PersonalSchedule& schedule : schedules) {
            // Each date is tested on its own, so an entry from 23:00 to 01:00 gets a card under
            // both days.
            if (!ScheduleQuery::intersects(schedule.start(), schedule.end(), day->first, day->second))
                continue;
            QStringList lines{schedule.title(), personal::formatInstant(schedule.start(), zone) + QStringLiteral(" → ")
                                                    + personal::formatInstant(schedule.end(), zone)};
            if (!schedule.active())
                lines.append(QStringLiteral("已取消"));
            if (!schedule.overridePatch().isEmpty())
                lines.append(QStringLiteral("保留单次设置"));
            if (schedule.originDate())
                lines.append(QStringLiteral("来源日期 ") + *schedule.originDate());
            result.append({lines, schedule.active() ? theme::withAlpha(theme::kPrimaryContainer, 140)
                                                    : theme::kInactiveTile});
        }
        return result;
    };
    const QDate start = initialDate(plan);
    view_ = new DayColumnsView(start, cards, QStringLiteral("无安排"), this);
    view_->setNote(QStringLiteral("预览导入后的全部个人安排，按 ") + zone
                   + QStringLiteral(" 显示。灰色为已取消；跨夜安排会显示在两天。冲突见“校验与变化”。"));
    // The picker range stretches to include the opening year: 2026 gives 1900 to 2200, while 2250
    // moves the upper end to 2250-12-31.
    view_->setPickerRange(QDate(std::min(1900, start.year()), 1, 1), QDate(std::max(2200, start.year()), 12, 31));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

} // namespace velorin
