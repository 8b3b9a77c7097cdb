#pragma once

#include <QTime>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace velorin {

class IconButton;

// A clock time typed as 24-hour "HH:mm" (two digits each: "08:05", "23:59"), with a clock
// button that opens the time picker. Anything else ("8:05", "24:00", "7:60 pm") does not count;
// surrounding spaces are ignored. Empty means no time; valid while empty unless required.
//
// Give it a label with FormField, which names the line inside for screen readers.
//
// Keys (inside the field): "time-field-text", "time-field-pick" (tooltip "选择时间").
class TimeField : public QWidget {
    Q_OBJECT
public:
    explicit TimeField(QWidget* parent = nullptr);

    static std::optional<QTime> parse(const QString& text);
    static QString format(const QTime& time);

    std::optional<QTime> time() const { return time_; }
    void setTime(std::optional<QTime> time);
    QString text() const;
    bool isValid() const { return valid_; }
    bool isEmpty() const;

    void setRequired(bool required);
    void setPickerTitle(const QString& title) { pickerTitle_ = title; }

    QLineEdit* lineEdit() const { return edit_; }
    IconButton* pickButton() const { return pick_; }

Q_SIGNALS:
    void timeChanged();
    void validityChanged(bool valid);

private:
    void reread();
    void openPicker();

    QLineEdit* edit_;
    IconButton* pick_;
    std::optional<QTime> time_;
    QString pickerTitle_ = QStringLiteral("选择时间");
    bool valid_ = true;
    bool required_ = false;
};

} // namespace velorin
