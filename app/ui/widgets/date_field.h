#pragma once

#include "ui/widgets/picker_field.h"

#include <QDate>

#include <optional>

namespace velorin {

// A date typed as "YYYY-MM-DD", with a calendar button that opens the date picker. Only a real
// date inside the range in exactly that form counts ("2026-02-30" and "2026/09/14" do not);
// surrounding spaces are ignored. Empty means no date; the field is valid while empty unless
// it is required. Text that does not count is kept as typed and the field's line turns to the
// error colour.
//
// Give it a label with FormField, which names the line inside for screen readers.
//
// Keys (inside the field): "date-field-text" (the line edit), "date-field-pick" (the button,
// tooltip "选择日期").
class DateField : public PickerField {
    Q_OBJECT
public:
    explicit DateField(QWidget* parent = nullptr);

    // The strict reading of "YYYY-MM-DD"; none for anything else.
    static std::optional<QDate> parse(const QString& text);
    static QString format(const QDate& date);

    // The date typed, or none when the text is empty, malformed or out of range.
    std::optional<QDate> date() const { return date_; }
    void setDate(std::optional<QDate> date);

    // Allowed dates (2000-01-01 to 2100-12-31 by default).
    void setRange(const QDate& minimum, const QDate& maximum);

Q_SIGNALS:
    // The parsed date changed (to another date or to none).
    void dateChanged();

protected:
    void reread() override;
    void openPicker() override;

private:
    QDate minimum_{2000, 1, 1};
    QDate maximum_{2100, 12, 31};
    std::optional<QDate> date_;
};

} // namespace velorin
