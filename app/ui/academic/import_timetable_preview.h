#pragma once

#include "domain/imports/course_import_plan.h"

#include <QWidget>

namespace velorin {

class DayColumnsView;

// The sessions a course import leaves in its target semester, as a day or seven-day view in
// the semester's zone, read from the plan's after-import snapshot: live sessions of the
// semester's unarchived courses, cancelled ones in grey. It opens in week view on the week of
// the semester's week-1 Monday.
//
// Keys: "import-timetable-preview" and those of DayColumnsView.
class ImportTimetablePreview : public QWidget {
    Q_OBJECT
public:
    explicit ImportTimetablePreview(CourseImportPlan plan, QWidget* parent = nullptr);

    DayColumnsView* view() const { return view_; }

private:
    CourseImportPlan plan_;
    DayColumnsView* view_;
};

} // namespace velorin
