#pragma once

#include "models/academic/semester.h"
#include "ui/academic/plan_confirmer.h"
#include "ui/widgets/editor_dialog.h"

#include <QList>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velorin {

class AcademicController;
class Clock;
class DateField;
class ElidedComboBox;
class IconButton;
class TaskController;

// "新建学期" / "学期与节次设置": a semester's name, dates, teaching weeks, school zone and period
// table, saved through AcademicController::saveSemester, which validates everything and shows a
// timetable preview first when the semester already has timetable data. A new semester can copy
// the period table of another one; an existing one offers its deletion.
//
// Keys: "semester-name", "semester-start", "semester-end", "semester-monday" (date fields),
// "semester-weeks", "semester-timezone", "semester-period-source", "copy-semester-periods",
// "semester-copy-note", "semester-no-source", "period-row-<n>" with "period-number-<n>",
// "period-start-<n>", "period-end-<n>" and "period-remove-<n>" (n counts the rows shown from 0),
// "add-period", "delete-semester", and the editor's own.
class SemesterEditor : public EditorDialog {
    Q_OBJECT
public:
    static constexpr int kNameLimit = 80;

    SemesterEditor(AcademicController& academic, std::optional<Semester> semester, TaskController& tasks,
                   QWidget* parent = nullptr);
    ~SemesterEditor() override;

    void setPlanConfirmer(PlanConfirmer confirm) { confirm_ = std::move(confirm); }

    QLineEdit* nameEdit() const { return name_; }
    DateField* startField() const { return start_; }
    DateField* endField() const { return end_; }
    DateField* mondayField() const { return monday_; }
    QLineEdit* weeksEdit() const { return weeks_; }
    QLineEdit* zoneEdit() const { return zone_; }
    // The period rows shown: number, start and end texts.
    QList<QStringList> periodTexts() const;

protected:
    QCoro::Task<bool> submit() override;

private:
    struct PeriodFields {
        QWidget* row = nullptr;
        QLineEdit* number = nullptr;
        QLineEdit* start = nullptr;
        QLineEdit* end = nullptr;
        IconButton* remove = nullptr;
    };

    void buildFields();
    void buildPeriods();
    void buildCopyBlock();
    void buildDeletion();
    DateField* dateField(const QString& label, const QString& key, const QString& text);
    void addRow(const QString& number, const QString& start, const QString& end);
    void removeRow(QWidget* row);
    void renameRows();
    void placePeriods();
    void addPeriod();
    void copyPeriods();
    void updateActions();
    QDate today() const;
    static QCoro::Task<bool> askPlan(QPointer<SemesterEditor> self, PlanConfirmer confirm, SchedulePlan plan);
    static QCoro::Task<bool> runDeletion(QPointer<SemesterEditor> self);

    QPointer<AcademicController> academic_;
    std::optional<Semester> semester_;
    QPointer<TaskController> tasks_;
    PlanConfirmer confirm_;
    const Clock* clock_;

    QLineEdit* name_ = nullptr;
    DateField* start_ = nullptr;
    DateField* end_ = nullptr;
    DateField* monday_ = nullptr;
    QLineEdit* weeks_ = nullptr;
    QLineEdit* zone_ = nullptr;
    QWidget* periodHeader_ = nullptr;
    QLabel* numberHead_ = nullptr;
    QLabel* startHead_ = nullptr;
    QLabel* endHead_ = nullptr;
    QWidget* removeHead_ = nullptr;
    bool periodsStacked_ = false;
    QWidget* rowsBox_ = nullptr;
    QList<PeriodFields> rows_;
    ElidedComboBox* source_ = nullptr;
    QPushButton* copy_ = nullptr;
    QLabel* copyNote_ = nullptr;
    QPushButton* delete_ = nullptr;
    std::optional<QString> sourceId_;
};

} // namespace velorin
