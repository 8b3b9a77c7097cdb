#pragma once

#include "ui/widgets/open_dialog.h"

#include <QCoroTask>
#include <QDialog>

#include <memory>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace velorin {

// What the date and time pickers share: a popup with the title as its heading, "取消" and "确定"
// at the bottom, its size and place when shown, and the answer once it closes.

// Makes the picker a popup keyed key and titled title, with the title as its heading; answers
// the column under the heading.
QVBoxLayout* pickerColumn(QDialog* picker, const QString& key, const QString& title);

struct PickerButtons {
    QPushButton* cancel;
    QPushButton* ok;
};

// The button row at the end of the column, keyed key + "-cancel" and key + "-ok"; cancel rejects.
PickerButtons addPickerButtons(QDialog* picker, QVBoxLayout* column, const QString& key);

// Sizes the shown picker to at least least (less on a smaller window) and places it below the
// anchor, or centred on its window without one.
void placePicker(QDialog* picker, const QSize& least, const QWidget* anchor);

// Opens the picker and completes with what read() gives once it is accepted, or none when it
// was dismissed.
template <typename Value, typename Picker>
QCoro::Task<std::optional<Value>> pickerAnswer(Picker* picker, Value (Picker::*read)() const)
{
    auto chosen = std::make_shared<std::optional<Value>>();
    QObject::connect(picker, &QDialog::accepted, picker, [picker, read, chosen] { *chosen = (picker->*read)(); });
    co_await openDialog(picker);
    co_return *chosen;
}

} // namespace velorin
