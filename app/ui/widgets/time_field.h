#pragma once

#include "ui/widgets/picker_field.h"

#include <QTime>

#include <optional>

namespace velorin {

// A clock time typed as 24-hour "HH:mm" (two digits each: "08:05", "23:59"), with a clock
// button that opens the time picker. Anything else ("8:05", "24:00", "7:60 pm") does not count;
// surrounding spaces are ignored. Empty means no time; valid while empty unless required.
//
// Give it a label with FormField, which names the line inside for screen readers.
//
// Keys (inside the field): "time-field-text", "time-field-pick" (tooltip "选择时间").
class TimeField : public PickerField {
    Q_OBJECT
public:
    explicit TimeField(QWidget* parent = nullptr);

    static std::optional<QTime> parse(const QString& text);
    static QString format(const QTime& time);

    std::optional<QTime> time() const { return time_; }
    void setTime(std::optional<QTime> time);

Q_SIGNALS:
    void timeChanged();

protected:
    void reread() override;
    void openPicker() override;

private:
    std::optional<QTime> time_;
};

} // namespace velorin
