#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QTime>

#include <optional>

class QLabel;
class QListWidget;

namespace velorin {

// Picks a clock time on the 24-hour clock: a column of hours 00–23 and one of minutes 00–59.
// Closes on a click outside or Escape with no answer.
//
// Keys: "time-picker", "time-picker-hours", "time-picker-minutes", "time-picker-value",
// "time-picker-cancel", "time-picker-ok".
class TimePickerDialog : public QDialog {
    Q_OBJECT
public:
    TimePickerDialog(const QString& title, const QTime& proposal, QWidget* parent = nullptr);

    QTime selectedTime() const;
    void setSelectedTime(const QTime& time);
    void setAnchor(QWidget* anchor) { anchor_ = anchor; }

    static QCoro::Task<std::optional<QTime>> pick(QWidget* parent, QString title, QTime proposal,
                                                  QWidget* anchor = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showValue();

    QListWidget* hours_;
    QListWidget* minutes_;
    QLabel* value_;
    QWidget* anchor_ = nullptr;
};

} // namespace velorin
