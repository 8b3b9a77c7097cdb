#pragma once

#include "application/imports/ovu_course_gateway.h"
#include "domain/imports/ovu_calendar_repair.h"
#include "domain/imports/ovu_exam_selection.h"
#include "domain/imports/ovu_term.h"
#include "models/academic/academic_snapshot.h"
#include "models/imports/course_import.h"
#include "ui/widgets/page_scaffold.h"

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace velorin {

class AcademicController;
class CollapsibleSection;
class ElidedComboBox;
class OvuExamChoices;

// "从澜大教务获取": choose the target semester, sign in on the university's pages in the host's
// login window, match the school's courses to the user's own, decide per course whether its
// school timetable is imported, look at the calendar repair and the exam choices, tick the
// acknowledgement and open the course import screen in university mode, which previews and
// commits. Nothing is saved on this page. When the import was committed the page pops itself
// with the target semester's id as its result. Closing the page cancels its login window.
//
// Keys: "ovu-import-screen", "ovu-heading", "ovu-intro", "ovu-unconfigured", "ovu-no-term",
// "ovu-term", "ovu-target", "ovu-periods-hint", "ovu-fetch", "ovu-progress", "ovu-message",
// "ovu-review" (with "ovu-draft-summary", "ovu-draft-issues", "ovu-mapping-hint", per school course
// code "ovu-course-" + code with "ovu-course-map-" + code, "ovu-course-schedule-" + code and
// "ovu-course-rules-" + code, "ovu-repair" with "ovu-repair-range", "ovu-repair-additions",
// "ovu-conflict-" + date and "ovu-repair-notes", the exam choices "ovu-exam-choices",
// "ovu-acknowledge" and "ovu-preview").
class OvuImportScreen : public PageScaffold {
    Q_OBJECT
public:
    // now: when the page was opened; it decides the term once. configured: whether this build
    // names the university's hosts (the build setting by default).
    OvuImportScreen(AcademicController& academic, qint64 now, bool configured = configuredInThisBuild(),
                    QWidget* parent = nullptr);
    // Sends "cancel" for the page's request id.
    ~OvuImportScreen() override;

    static bool configuredInThisBuild();

    bool busy() const { return busy_; }
    const std::optional<QString>& target() const { return target_; }
    const std::optional<QString>& message() const { return message_; }
    const std::optional<CourseImportDraft>& draft() const { return draft_; }
    bool acknowledged() const { return acknowledged_; }
    const QMap<QString, QString>& courseMap() const { return courseMap_; }
    OvuExamSelection* selection() const { return selection_.get(); }
    // The request id of the page's gateway (made on first use).
    QString requestId();

private:
    void build();
    void rebuild();
    void buildReview();
    void refreshCourses();
    QList<Semester> matches() const;
    std::optional<qint64> extendAfterWeek() const;
    QSet<QString> needsReview() const;
    bool preserved(const QString& code, const QSet<QString>& review) const;
    void chooseTarget(const QString& key);
    void resetExams();
    void unacknowledge();
    OvuCourseGateway& gateway();
    static QCoro::Task<> fetch(QPointer<OvuImportScreen> self);
    static QCoro::Task<> preview(QPointer<OvuImportScreen> self);
    static QCoro::Task<> cancel(OvuCourseGateway gateway);

    QPointer<AcademicController> academic_;
    qint64 now_ = 0;
    bool configured_ = false;
    std::optional<OvuTerm> term_;
    std::optional<OvuCourseGateway> gateway_;

    std::optional<QString> target_;
    bool targetSet_ = false;
    std::optional<QString> message_;
    bool busy_ = false;
    bool previewing_ = false;
    bool acknowledged_ = false;
    std::optional<CourseImportDraft> draft_;
    std::optional<Semester> semester_;
    QList<SemesterPeriod> periods_;
    std::optional<AcademicSnapshot> snapshot_;
    std::optional<OvuCalendarRepair> repair_;
    std::optional<OvuExamResult> exams_;
    std::unique_ptr<OvuExamSelection> selection_;
    QSet<QString> acceptedConflicts_;
    QMap<QString, QString> courseMap_;
    QHash<QString, bool> scheduleChoices_;
    // Counts drafts so the review is rebuilt only for a new one.
    quint64 draftGeneration_ = 0;
    quint64 shownGeneration_ = 0;

    struct CourseView {
        ElidedComboBox* map = nullptr;
        QCheckBox* schedule = nullptr;
        QLabel* subtitle = nullptr;
    };

    QWidget* termPart_ = nullptr;
    QLabel* termText_ = nullptr;
    ElidedComboBox* targetBox_ = nullptr;
    QPushButton* fetch_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QWidget* review_ = nullptr;
    QVBoxLayout* reviewLayout_ = nullptr;
    QHash<QString, CourseView> courseViews_;
    OvuExamChoices* examChoices_ = nullptr;
    QCheckBox* acknowledge_ = nullptr;
    QPushButton* preview_ = nullptr;
};

} // namespace velorin
