#pragma once

#include <QWidget>

class QLabel;

namespace velorin {

// A field with its label above it (the field's buddy and accessible name), and under it one
// line for the field's own refusal (error colour) and, for text fields given a limit, a counter
// "n/limit" of UTF-16 units that turns to the error colour past the limit. Nothing typed is cut:
// the editor refuses too-long text when it saves.
//
// Keys: "<field's objectName>-label", "-error" and "-counter" (set when the field has a name).
class FormField : public QWidget {
    Q_OBJECT
public:
    // Takes the field (a QLineEdit, QPlainTextEdit, QTextEdit, combo box, DateField, ...) as child.
    FormField(const QString& label, QWidget* field, QWidget* parent = nullptr);

    QWidget* field() const { return field_; }
    QLabel* label() const { return label_; }
    void setLabelText(const QString& label);

    // The field's own refusal; empty hides it.
    void setError(const QString& text);
    QString error() const;

    // Shows the counter for a text field; 0 removes it.
    void setLimit(int limit);
    int length() const;

private:
    void updateCounter();
    void nameParts();

    QWidget* field_;
    QLabel* label_;
    QWidget* footer_;
    QLabel* error_;
    QLabel* counter_;
    int limit_ = 0;
};

} // namespace velorin
