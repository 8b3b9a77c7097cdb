/*
 * Builds a form row in two phases: the bare constructor lays out the label and a hidden footer
 * with the error and the counter, then attach() slips the field in between. Both public ways of
 * making a row end in attach(). From then on a text change or a new limit leads to
 * updateCounter(), which reads the text through textOf(). The footer shows while there is an error
 * or a limit, so setError() and setLimit() each look at the other's state as well.
 */
#include "ui/widgets/form_field.h"

#include "ui/look/theme.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/text_limit.h"
#include "ui/widgets/wrap_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

namespace velorin {

namespace {

QString textOf(const QWidget* field)
{
    if (auto* line = qobject_cast<const QLineEdit*>(field))
        return line->text();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(field))
        return plain->toPlainText();
    if (auto* rich = qobject_cast<const QTextEdit*>(field))
        return rich->toPlainText();
    // Any other kind of field, such as a combo box, counts as empty, so length() gives 0 for it.
    return QString();
}

} // namespace

FormField::FormField(const QString& label, QWidget* field, QWidget* parent) : FormField(Bare{}, label, parent)
{
    attach(field);
}

FormField* FormField::withField(const QString& label, QWidget* parent,
                                const std::function<QWidget*(QWidget* row)>& make)
{
    auto* row = new FormField(Bare{}, label, parent);
    // make() runs while field_ is still null, so it may use the row as a parent but must not call
    // the setters that reach for the field.
    row->attach(make(row));
    return row;
}

FormField::FormField(Bare, const QString& label, QWidget* parent) : QWidget(parent), field_(nullptr)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    label_ = new QLabel(label, this);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    theme::setTextRole(label_, theme::TextRole::Hint);
    layout->addWidget(label_);

    footer_ = new QWidget(this);
    auto* footer = new QHBoxLayout(footer_);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(8);
    error_ = new WrapLabel(QString(), footer_);
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    theme::setTextRole(error_, theme::TextRole::Error);
    error_->hide();
    footer->addWidget(error_, 1);
    // While the error is hidden this spacer takes the free width and keeps the counter at the
    // right; beside a visible error, which has stretch 1, it takes none.
    footer->addStretch(0);
    counter_ = new QLabel(footer_);
    theme::setTextRole(counter_, theme::TextRole::Hint);
    counter_->hide();
    footer->addWidget(counter_, 0, Qt::AlignRight | Qt::AlignTop);
    footer_->hide();
    layout->addWidget(footer_);
}

void FormField::attach(QWidget* field)
{
    field_ = field;
    field->setParent(this);
    // Index 1 lies between the label at 0 and the footer, which moves to 2.
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, field);

    // The label names the field for screen readers and tests; a composite field (date, time)
    // passes it on to the line inside it.
    QWidget* target = focusorder::focusTarget(field);
    label_->setBuddy(target);
    // The same text again, because the constructor had no field yet to give the accessible name
    // to.
    setLabelText(label_->text());
    nameParts();

    if (auto* line = qobject_cast<QLineEdit*>(field))
        connect(line, &QLineEdit::textChanged, this, &FormField::updateCounter);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        connect(plain, &QPlainTextEdit::textChanged, this, &FormField::updateCounter);
    else if (auto* rich = qobject_cast<QTextEdit*>(field))
        connect(rich, &QTextEdit::textChanged, this, &FormField::updateCounter);
}

void FormField::setLabelText(const QString& label)
{
    label_->setText(label);
    QWidget* target = focusorder::focusTarget(field_);
    target->setAccessibleName(label);
    if (target != field_)
        field_->setAccessibleName(label);
}

void FormField::setError(const QString& text)
{
    nameParts();
    error_->setText(text);
    error_->setAccessibleName(text);
    error_->setVisible(!text.isEmpty());
    footer_->setVisible(!text.isEmpty() || limit_ > 0);
}

QString FormField::error() const { return error_->text(); }

void FormField::setLimit(int limit)
{
    nameParts();
    // Stored before the field is limited: cutting a line's text can emit textChanged, and
    // updateCounter() must then count against the new limit.
    limit_ = limit;
    // The field takes no more than the limit while typing; 32767 is a line's own default.
    if (auto* line = qobject_cast<QLineEdit*>(field_))
        line->setMaxLength(limit > 0 ? limit : 32767);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(field_))
        limitPlainText(plain, limit);
    counter_->setVisible(limit > 0);
    footer_->setVisible(limit > 0 || !error_->text().isEmpty());
    updateCounter();
}

int FormField::length() const { return int(textOf(field_).size()); }

void FormField::updateCounter()
{
    if (limit_ <= 0)
        return;
    const int used = length();
    counter_->setText(QStringLiteral("%1/%2").arg(used).arg(limit_));
    const bool over = used > limit_;
    // The property remembers the last state, so the role changes only when the text crosses the
    // limit. With limit 10, 12 units show "12/10" in the error role. An unset property reads as
    // false, which matches the Hint role given at the start.
    if (counter_->property("over").toBool() != over) {
        counter_->setProperty("over", over);
        theme::setTextRole(counter_, over ? theme::TextRole::Error : theme::TextRole::Hint);
    }
}

void FormField::nameParts()
{
    // Named after the field, whose documented key its owner may set after building the row.
    const QString name = field_->objectName();
    // An unnamed field leaves the parts unnamed for now; setError() and setLimit() come back here
    // and pick up a name set later.
    if (name.isEmpty())
        return;
    label_->setObjectName(name + QStringLiteral("-label"));
    error_->setObjectName(name + QStringLiteral("-error"));
    counter_->setObjectName(name + QStringLiteral("-counter"));
}

} // namespace velorin
