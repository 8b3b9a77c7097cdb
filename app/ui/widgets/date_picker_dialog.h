#pragma once

#include <QCoroTask>
#include <QDate>
#include <QDialog>

#include <optional>

class QCalendarWidget;

namespace velorin {

// A month calendar to pick one date. Like every picker it closes on a click outside or Escape,
// which counts as no answer. Weeks start on Monday.
//
// Keys: "date-picker", "date-picker-calendar", "date-picker-cancel", "date-picker-ok".
class DatePickerDialog : public QDialog {
    Q_OBJECT
public:
    // The proposal is moved into the range when it lies outside it.
    DatePickerDialog(const QString& title, const QDate& proposal, const QDate& minimum, const QDate& maximum,
                     QWidget* parent = nullptr);

    QDate selectedDate() const;
    QCalendarWidget* calendar() const { return calendar_; }
    // Shown below this widget instead of centred on the window.
    void setAnchor(QWidget* anchor) { anchor_ = anchor; }

    // Opens a picker and completes with the chosen date, or none when it was dismissed.
    static QCoro::Task<std::optional<QDate>> pick(QWidget* parent, QString title, QDate proposal,
                                                  QDate minimum = QDate(2000, 1, 1),
                                                  QDate maximum = QDate(2100, 12, 31), QWidget* anchor = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCalendarWidget* calendar_;
    QWidget* anchor_ = nullptr;
};

} // namespace velorin
