#pragma once

#include <QWidget>

#include <functional>

class QLabel;

namespace velorin {

// A field with its label above it (the field's buddy and accessible name), and under it one
// line for the field's own refusal (error colour) and, for text fields given a limit, a counter
// "n/limit" of UTF-16 units. A limited line or plain-text field takes no more than its limit
// while typing or pasting; the counter turns to the error colour only for longer text that a
// multi-line field held before the limit was set.
//
// Keys: "<field's objectName>-label", "-error" and "-counter" (set when the field has a name).
class FormField : public QWidget {
    Q_OBJECT
public:
    // Takes the field (a QLineEdit, QPlainTextEdit, QTextEdit, combo box, DateField, ...) as child.
    FormField(const QString& label, QWidget* field, QWidget* parent = nullptr);
    // The row with its field made inside it by make(row): a field with widgets of its own (a
    // drop-down's list) would otherwise be styled again when it moves into the row.
    static FormField* withField(const QString& label, QWidget* parent,
                                const std::function<QWidget*(QWidget* row)>& make);

    QWidget* field() const { return field_; }
    QLabel* label() const { return label_; }
    void setLabelText(const QString& label);

    // The field's own refusal; empty hides it.
    void setError(const QString& text);
    QString error() const;

    // Limits a line or plain-text field while typing and shows the counter; 0 removes both.
    void setLimit(int limit);
    int length() const;

private:
    // The row without its field yet.
    struct Bare {};
    FormField(Bare, const QString& label, QWidget* parent);
    void attach(QWidget* field);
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
