#pragma once

#include <QWidget>

class QLineEdit;

namespace velorin {

class IconButton;

// What the date and time fields share: a line edit with a picker button beside it. Text that
// does not parse is kept as typed and the line turns to the error colour; empty means no value
// and is valid unless the field is required.
class PickerField : public QWidget {
    Q_OBJECT
public:
    QString text() const;
    bool isValid() const { return valid_; }
    bool isEmpty() const;
    void setRequired(bool required);
    void setPickerTitle(const QString& title) { pickerTitle_ = title; }

    QLineEdit* lineEdit() const { return edit_; }
    IconButton* pickButton() const { return pick_; }

Q_SIGNALS:
    void validityChanged(bool valid);

protected:
    struct Look {
        QString keyPrefix; // "date-field": keys "<prefix>-text" and "<prefix>-pick"
        QString placeholder;
        Qt::InputMethodHints hints;
        QString icon;
        QString toolTip; // also the picker's default title
    };
    PickerField(const Look& look, QWidget* parent);

    // Parses the text again and calls settle().
    virtual void reread() = 0;
    virtual void openPicker() = 0;
    // Updates the error mark and the validity from whether the text holds a value that counts.
    void settle(bool hasValue);
    const QString& pickerTitle() const { return pickerTitle_; }

private:
    QLineEdit* edit_;
    IconButton* pick_;
    QString pickerTitle_;
    bool valid_ = true;
    bool required_ = false;
};

} // namespace velorin
