#pragma once

#include "models/academic/calendar_exception.h"
#include "ui/academic/plan_confirmer.h"
#include "ui/academic/plan_editor.h"
#include "ui/widgets/keyed_rows.h"
#include "ui/widgets/page_scaffold.h"

#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace velorin {

class AcademicController;
class CalendarRow;
class FormField;
class SchedulePlan;

// "校历与调休": one semester's calendar records (days without classes, make-up days, notes and
// renumbered teaching weeks) by date, with add, edit and delete. Every change goes through a
// timetable preview that the user confirms before it is applied. An archived semester's records
// stay visible but read-only.
//
// Keys: "calendar-screen", "calendar-semester-name", "calendar-note", "calendar-missing",
// "add-calendar", "calendar-empty", "calendar-card-" + record id (with "calendar-card-title",
// "calendar-card-details"), "edit-calendar-" + id, "delete-calendar-" + id, and the scaffold's.
class CalendarScreen : public PageScaffold {
    Q_OBJECT
public:
    CalendarScreen(AcademicController& academic, QString semesterId, QWidget* parent = nullptr);
    ~CalendarScreen() override;

    // How previews are confirmed (confirmSchedulePlan by default).
    void setPlanConfirmer(PlanConfirmer confirm) { confirm_ = std::move(confirm); }
    const PlanConfirmer& planConfirmer() const { return confirm_; }

    // The ids of the records shown, in their order.
    QStringList shownIds() const { return rows_.keys(); }

    // Opens the record editor for that record, or for a new one.
    void edit(std::optional<CalendarException> record);
    // The deletion of a record through its preview.
    void remove(CalendarException record);
    void rebuild();

private:
    static QCoro::Task<> runEditor(QPointer<CalendarScreen> self, std::optional<CalendarException> record);
    static QCoro::Task<> runRemoval(QPointer<CalendarScreen> self, CalendarException record);

    QPointer<AcademicController> academic_;
    QString semesterId_;
    PlanConfirmer confirm_;
    bool editing_ = false;

    QLabel* missing_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* name_ = nullptr;
    QPushButton* add_ = nullptr;
    QLabel* empty_ = nullptr;
    QVBoxLayout* cardsLayout_ = nullptr;
    KeyedRows<CalendarRow> rows_;
};

// "添加校历记录" / "编辑校历记录": one calendar record of a semester. Saving prepares the
// semester's timetable preview, asks for confirmation and applies it; a declined preview keeps
// the dialog open with the typed values.
//
// Keys: "calendar-date", "calendar-effect", "calendar-source", "calendar-source-note",
// "calendar-week", "calendar-week-help", "calendar-label", "calendar-notes",
// "calendar-keep-note", and the editor's own.
class CalendarEditor : public PlanEditor {
    Q_OBJECT
public:
    static constexpr int kLabelLimit = 80;
    static constexpr int kNotesLimit = 500;

    CalendarEditor(AcademicController& academic, QString semesterId, std::optional<CalendarException> record,
                   QWidget* parent = nullptr);
    ~CalendarEditor() override;

    CalendarEffect effect() const { return effect_; }
    QLineEdit* dateEdit() const { return date_; }
    QComboBox* effectBox() const { return effectBox_; }
    QLineEdit* sourceEdit() const { return source_; }
    QLineEdit* weekEdit() const { return week_; }
    QLineEdit* labelEdit() const { return label_; }
    QPlainTextEdit* notesEdit() const { return notes_; }

protected:
    bool validate() override;

private:
    void showEffect();

    QString semesterId_;
    std::optional<CalendarException> record_;
    CalendarEffect effect_;

    QLineEdit* date_ = nullptr;
    QComboBox* effectBox_ = nullptr;
    QWidget* sourcePart_ = nullptr;
    QLineEdit* source_ = nullptr;
    QWidget* weekPart_ = nullptr;
    QLineEdit* week_ = nullptr;
    QLineEdit* label_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
};

} // namespace velorin
