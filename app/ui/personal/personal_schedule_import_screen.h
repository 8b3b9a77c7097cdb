#pragma once

#include "application/imports/personal_schedule_import_files.h"
#include "models/imports/personal_schedule_import_plan.h"
#include "ui/personal/personal_display.h"
#include "ui/widgets/import_page.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace velorin {

class AcademicController;
class PersonalScheduleController;
class PersonalScheduleImportDraft;
class PersonalScheduleImportTimetable;
class SegmentedSwitch;
class TaskController;

// "导入个人安排": save the personal template, pick a filled workbook (read on a worker), check the
// issues, rule and occurrence changes with their overlaps, choose keep or cancel for every
// occurrence that leaves its rule, look at the resulting timetable, and confirm. Planning and
// committing go through the personal schedule controller; the page writes nothing itself. Each
// change list shows 40 entries at first and 40 more per "显示更多变化".
//
// Keys: "personal-import-screen", "personal-import-template", "personal-import-pick",
// "personal-import-reload", "personal-import-progress", "personal-import-message",
// "personal-import-file", "personal-import-view" (segments "personal-import-view-details",
// "personal-import-view-timetable"), "personal-import-intro", "personal-import-done" (with
// "personal-import-done-summary"), "personal-import-details" (with "personal-import-summary",
// "personal-import-issues", "personal-import-warnings", "personal-import-removal-" + id,
// "import-removal-keep-" + id, "import-removal-cancel-" + id, "personal-import-rule-change",
// "personal-import-change", "personal-import-overlaps-all", "personal-import-more"),
// "personal-import-cancel" ("取消导入" / "完成"), "confirm-personal-import".
class PersonalScheduleImportScreen : public ImportPage {
    Q_OBJECT
public:
    static constexpr int kPageEntries = 40;
    static constexpr int kShownOverlaps = 8;

    PersonalScheduleImportScreen(PersonalScheduleController& personal, AcademicController& academic,
                                 TaskController& tasks, QString timeZone, PersonalScheduleImportFiles files = PersonalScheduleImportFiles(),
                                 PersonalEnvironment environment = {}, QWidget* parent = nullptr);
    ~PersonalScheduleImportScreen() override;

    const std::optional<PersonalScheduleImportPlan>& plan() const { return plan_; }
    int shownEntries() const { return shown_; }
    bool timetableView() const { return timetableView_; }

private:
    bool ready() const;
    bool anyBusy() const;
    void build();
    void rebuild() override;
    QString failureText() const override;
    void rebuildBody();
    void buildDetails(QVBoxLayout* layout, QWidget* host);
    QWidget* changeCard(const PersonalScheduleChange& change, QWidget* parent);
    void choose(const QString& scheduleId, PersonalRemovalChoice choice);
    void previewNow();
    static QCoro::Task<> saveTemplate(QPointer<PersonalScheduleImportScreen> self);
    static QCoro::Task<> pick(QPointer<PersonalScheduleImportScreen> self);
    static QCoro::Task<> reload(QPointer<PersonalScheduleImportScreen> self);
    static QCoro::Task<> commit(QPointer<PersonalScheduleImportScreen> self);
    static QCoro::Task<> showAllOverlaps(QPointer<PersonalScheduleImportScreen> self, QStringList lines);

    QPointer<PersonalScheduleController> personal_;
    QPointer<AcademicController> academic_;
    QPointer<TaskController> tasks_;
    QString timeZone_;
    PersonalScheduleImportFiles files_;
    PersonalEnvironment environment_;

    std::shared_ptr<const PersonalScheduleImportDraft> draft_;
    std::optional<PersonalScheduleImportPlan> plan_;
    std::optional<QString> fileName_;
    std::optional<QString> doneSummary_;
    bool timetableView_ = false;
    int shown_ = kPageEntries;
    // The body is rebuilt only when what it shows changed.
    quint64 generation_ = 0;
    quint64 shownGeneration_ = ~quint64(0);

    QPushButton* template_ = nullptr;
    QPushButton* pick_ = nullptr;
    QPushButton* reload_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QLabel* file_ = nullptr;
    SegmentedSwitch* view_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    QList<QPushButton*> choiceButtons_;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

} // namespace velorin
