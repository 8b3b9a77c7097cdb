#pragma once

#include "models/imports/personal_schedule_import_plan.h"

#include <QDate>
#include <QWidget>

namespace velorin {

class DayColumnsView;

// Every live personal schedule as a previewed import leaves it, day by day in the template's
// zone: active ones on a light green card, cancelled ones grey, overnight ones under both days.
// Opens in week view on the date of the earliest changed occurrence (or of the preview time).
//
// Keys: "personal-import-timetable" and those of DayColumnsView.
class PersonalScheduleImportTimetable : public QWidget {
    Q_OBJECT
public:
    explicit PersonalScheduleImportTimetable(const PersonalScheduleImportPlan& plan, QWidget* parent = nullptr);

    DayColumnsView* view() const { return view_; }
    // The template's zone and the date the view opens on.
    static QString zoneOf(const PersonalScheduleImportPlan& plan);
    static QDate initialDate(const PersonalScheduleImportPlan& plan);

private:
    DayColumnsView* view_;
};

} // namespace velorin
