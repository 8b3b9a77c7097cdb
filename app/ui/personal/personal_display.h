#pragma once

#include "ui/look/theme.h"

#include <QDate>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velorin {

class Clock;
class IconButton;
class IdSource;
class PersonalSchedule;
class TimerSource;

// What the personal schedule screens take from their surroundings. Every member may stay empty:
// the system clock, random UUIDs and Qt's timers are used then. Tests pass the fixture's clock
// and ids so that re-planned previews match the controller's, and a manual timer source.
struct PersonalEnvironment {
    const Clock* clock = nullptr;
    IdSource* ids = nullptr;
    TimerSource* timers = nullptr;

    const Clock& clockOrSystem() const;
    IdSource& idsOrRandom() const;
    TimerSource& timersOrSystem() const;
};

namespace personal {

// The instant as "2026/09/14 08:05" wall time in the zone; a zone this machine does not know
// shows the UTC reading, so drawing never throws.
QString formatInstant(qint64 instant, const QString& zone);
// Effective start and end in the schedule's effective zone: "start → end · zone".
QString timeLine(const PersonalSchedule& schedule);
// "周一" … "周日" for 1 … 7.
QString weekdayName(qint64 weekday);
// Today's date in the zone (the device's UTC date when the zone is unknown).
QDate today(qint64 now, const QString& zone);
// A plain-text label with a text role, wrapping.
QLabel* textLabel(const QString& text, QWidget* parent, theme::TextRole role = theme::TextRole::Body,
                  const QString& objectName = QString());
// Sets the label's text (and shows it) only when it changed; empty hides it.
void showText(QLabel* label, const QString& text);
// A flat text button that Enter does not press.
QPushButton* textButton(const QString& text, const QString& objectName, QWidget* parent);
// Enables or disables only on a change, so a rebuild does not restyle every card.
void setEnabledIfChanged(QWidget* widget, bool enabled);

} // namespace personal

// Fields two by two while there is room for both (a date beside its time), else one under the
// other, so that the labels with their formats never wrap on a narrow window.
class FieldPairs : public QWidget {
    Q_OBJECT
public:
    explicit FieldPairs(QWidget* parent = nullptr);
    void addField(QWidget* field);
    int columns() const { return columns_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(int columns);

    QList<QWidget*> fields_;
    int columns_ = 0;
};

// A date ("YYYY-MM-DD") or 24-hour time ("HH:mm") typed freely, with an icon button that opens
// the picker. The picker starts at the typed value when it reads, else at today or 09:00; dates
// are offered from 1900-01-01 to 2200-01-01. The line edit carries the field's identifier, the
// button's tooltip is "选择" and the label without its format.
class PersonalPickerField : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Date, Time };

    PersonalPickerField(Kind kind, const QString& label, const QString& objectName,
                        std::function<QDate()> today, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QLineEdit* lineEdit() const { return edit_; }
    IconButton* pickButton() const { return pick_; }
    // The field's label followed by its format, for its FormField.
    QString labelWithFormat() const;

    // The date or time a picker starts at for this text.
    QDate proposedDate() const;
    int proposedMinutes() const;

    static inline const QDate kFirstDate{1900, 1, 1};
    static inline const QDate kLastDate{2200, 1, 1};

Q_SIGNALS:
    // A value was picked; the field's text is set right after (before holds the old text).
    void aboutToSet(const QString& before, const QString& picked);

private:
    void openPicker();

    Kind kind_;
    QString label_;
    std::function<QDate()> today_;
    QLineEdit* edit_;
    IconButton* pick_;
};

} // namespace velorin
