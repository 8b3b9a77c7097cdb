#include "ui/widgets/date_field.h"

#include "platform/detached.h"
#include "platform/text.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/icon_button.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>

namespace velorin {

namespace {

void markInvalid(QLineEdit* edit, bool invalid)
{
    if (edit->property("invalid").toBool() == invalid)
        return;
    edit->setProperty("invalid", invalid);
    edit->style()->unpolish(edit);
    edit->style()->polish(edit);
}

QCoro::Task<> choose(QPointer<DateField> field, QString title, QDate proposal, QDate minimum, QDate maximum)
{
    const std::optional<QDate> chosen =
        co_await DatePickerDialog::pick(field, title, proposal, minimum, maximum, field);
    if (!field || !chosen)
        co_return;
    field->setDate(*chosen);
}

} // namespace

DateField::DateField(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("date-field-text"));
    edit_->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    edit_->setInputMethodHints(Qt::ImhDate | Qt::ImhPreferNumbers);
    layout->addWidget(edit_, 1);
    pick_ = new IconButton(QStringLiteral("calendar_today"), QStringLiteral("选择日期"), this);
    pick_->setObjectName(QStringLiteral("date-field-pick"));
    layout->addWidget(pick_);
    setFocusProxy(edit_);
    connect(edit_, &QLineEdit::textChanged, this, &DateField::reread);
    connect(pick_, &QToolButton::clicked, this, &DateField::openPicker);
}

std::optional<QDate> DateField::parse(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
    const QRegularExpressionMatch match = form.match(trimText(text));
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString DateField::format(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

void DateField::setDate(std::optional<QDate> date)
{
    edit_->setText(date ? format(*date) : QString());
}

QString DateField::text() const { return edit_->text(); }

bool DateField::isEmpty() const { return trimText(edit_->text()).isEmpty(); }

void DateField::setRange(const QDate& minimum, const QDate& maximum)
{
    minimum_ = minimum;
    maximum_ = maximum;
    reread();
}

void DateField::setRequired(bool required)
{
    required_ = required;
    reread();
}

void DateField::reread()
{
    std::optional<QDate> date = parse(edit_->text());
    if (date && (*date < minimum_ || *date > maximum_))
        date.reset();
    const bool empty = isEmpty();
    const bool valid = empty ? !required_ : date.has_value();
    // An empty required field is not marked until the owner says why.
    markInvalid(edit_, !empty && !date);
    const bool dateMoved = date != date_;
    date_ = date;
    if (valid != valid_) {
        valid_ = valid;
        Q_EMIT validityChanged(valid);
    }
    if (dateMoved)
        Q_EMIT dateChanged();
}

void DateField::openPicker()
{
    const QDate proposal = date_.value_or(today_ ? today_() : QDate::currentDate());
    startDetached(choose(QPointer<DateField>(this), pickerTitle_, proposal, minimum_, maximum_), "Date picker");
}

} // namespace velorin
