#pragma once

#include <QCoroTask>
#include <QDate>
#include <QDialog>

#include <optional>

class QCalendarWidget;
class QLabel;
class QLineEdit;

namespace velorin {

// A month calendar to pick one date, with the date also typed as "YYYY-MM-DD" above it. Like
// every picker it closes on a click outside or Escape, which counts as no answer. Weeks start on
// Monday. Typed text that is not a real date in that form, or lies outside the range, is kept as
// typed and refused with one sentence under it; the picker then stays open.
//
// Keys: "date-picker", "date-picker-text", "date-picker-error", "date-picker-calendar",
// "date-picker-cancel", "date-picker-ok".
class DatePickerDialog : public QDialog {
    Q_OBJECT
public:
    // The proposal is moved into the range when it lies outside it.
    DatePickerDialog(const QString& title, const QDate& proposal, const QDate& minimum, const QDate& maximum,
                     QWidget* parent = nullptr);

    static inline const QString kMalformed = QStringLiteral("请填写有效日期，格式为 YYYY-MM-DD。");

    QDate selectedDate() const;
    QCalendarWidget* calendar() const { return calendar_; }
    QLineEdit* textLine() const { return text_; }
    // The refusal under the typed line; empty while there is none.
    QString error() const;
    // Shown below this widget instead of centred on the window.
    void setAnchor(QWidget* anchor) { anchor_ = anchor; }

    // Opens a picker and completes with the chosen date, or none when it was dismissed.
    static QCoro::Task<std::optional<QDate>> pick(QWidget* parent, QString title, QDate proposal,
                                                  QDate minimum = QDate(2000, 1, 1),
                                                  QDate maximum = QDate(2100, 12, 31), QWidget* anchor = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // OK and Enter: the typed date when it counts, else the refusal and the picker stays open.
    void confirm();
    void showError(const QString& text);

    QLineEdit* text_;
    QLabel* error_;
    QCalendarWidget* calendar_;
    QDate minimum_;
    QDate maximum_;
    bool syncing_ = false;
    QWidget* anchor_ = nullptr;
};

} // namespace velorin
