#pragma once

#include "application/imports/course_import_files.h"
#include "domain/imports/course_import_plan.h"
#include "models/imports/school_import.h"
#include "ui/widgets/import_page.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace velorin {

class AcademicController;
class ChangeList;
class ImportTimetablePreview;
class SegmentedSwitch;

// "导入课表": save the semester's template, pick a filled workbook, read it on a worker, look at
// the checks, the changes and the resulting timetable, optionally restore deleted rules or
// sessions, and confirm. Preparation and commit go through the academic controller; the page
// writes nothing itself and nothing is saved until "确认导入" succeeds. While one of its
// operations runs, every action is disabled and the page cannot be left.
//
// Keys: "course-import-screen", "course-import-semester", "course-import-week1",
// "course-import-save-template", "course-import-pick", "course-import-reload",
// "course-import-file", "course-import-message", "course-import-progress",
// "course-import-intro", "course-import-done" (with "course-import-done-summary"),
// "course-import-tabs" (segments "course-import-tab-details", "course-import-tab-sessions",
// "course-import-tab-timetable"), "course-import-details" (with "course-import-status",
// "course-import-summary", "course-import-issues", "course-import-changes",
// "course-import-restore-rules", "course-import-restore-sessions", "course-import-warnings"),
// "course-import-sessions" (with "course-import-session-changes"),
// "course-import-timetable-blocked", "course-import-cancel", "course-import-confirm"; in
// university mode also "course-import-school-intro", "course-import-semester-change",
// "course-import-calendar-changes", "course-import-new-calendar", "course-import-notices" and
// "course-import-exam-changes".
class CourseImportScreen : public ImportPage {
    Q_OBJECT
public:
    // What the university import hands over: the mapped timetable, a semester to create with its
    // periods and days (or none), the supplement and a callback for a committed import.
    struct SchoolImport {
        CourseImportDraft draft;
        std::optional<Semester> newSemester;
        QList<SemesterPeriod> newPeriods;
        QList<CalendarException> newExceptions;
        std::function<void()> onImported;
        std::shared_ptr<const SchoolImportSupplement> supplement;
    };

    CourseImportScreen(AcademicController& academic, QString semesterId, CourseImportFiles files = CourseImportFiles(),
                       QWidget* parent = nullptr);
    // University mode: the preview starts by itself once the page is shown.
    CourseImportScreen(AcademicController& academic, QString semesterId, SchoolImport school,
                       QWidget* parent = nullptr);
    ~CourseImportScreen() override;

    bool fromSchool() const { return school_.has_value(); }
    const std::optional<CourseImportPlan>& plan() const { return plan_; }
    const std::optional<CourseImportDraft>& draft() const { return draft_; }
    int segment() const { return segment_; }

private:
    void build();
    void rebuild() override;
    QString failureText() const override;
    void rebuildPlan();
    void addRestoreChoices(const CourseImportPlan& plan);
    void rebuildTab();
    std::optional<Semester> semester() const;
    static QCoro::Task<> saveTemplate(QPointer<CourseImportScreen> self);
    static QCoro::Task<> pick(QPointer<CourseImportScreen> self);
    static QCoro::Task<> preview(QPointer<CourseImportScreen> self);
    static QCoro::Task<> reload(QPointer<CourseImportScreen> self);
    static QCoro::Task<> commit(QPointer<CourseImportScreen> self);

    QPointer<AcademicController> academic_;
    QString semesterId_;
    CourseImportFiles files_;
    std::optional<SchoolImport> school_;

    std::optional<CourseImportDraft> draft_;
    std::optional<CourseImportPlan> plan_;
    std::optional<QString> fileName_;
    std::optional<QString> doneSummary_;
    bool restoreDeletedRules_ = false;
    bool restoreDeletedSessions_ = false;
    int segment_ = 0;
    // Counts plans so the views are rebuilt only when the plan changes.
    quint64 planGeneration_ = 0;
    quint64 shownGeneration_ = 0;

    QLabel* semesterLabel_ = nullptr;
    QLabel* week1Label_ = nullptr;
    QPushButton* saveTemplate_ = nullptr;
    QPushButton* pick_ = nullptr;
    QPushButton* reload_ = nullptr;
    QLabel* file_ = nullptr;
    QLabel* message_Label_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* intro_ = nullptr;
    QWidget* schoolIntro_ = nullptr;
    QWidget* done_ = nullptr;
    QLabel* doneSummaryLabel_ = nullptr;
    QWidget* planArea_ = nullptr;
    SegmentedSwitch* tabs_ = nullptr;
    QWidget* details_ = nullptr;
    QVBoxLayout* detailsLayout_ = nullptr;
    QCheckBox* restoreRules_ = nullptr;
    QCheckBox* restoreSessions_ = nullptr;
    QWidget* sessions_ = nullptr;
    QVBoxLayout* sessionsLayout_ = nullptr;
    QLabel* timetableBlocked_ = nullptr;
    QPointer<ImportTimetablePreview> timetable_;
    QVBoxLayout* tabLayout_ = nullptr;
    QWidget* footer_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

} // namespace velorin
