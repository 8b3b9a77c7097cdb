#include "ui/widgets/time_field.h"

#include "platform/detached.h"
#include "platform/text.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/time_picker_dialog.h"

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

QCoro::Task<> choose(QPointer<TimeField> field, QString title, QTime proposal)
{
    const std::optional<QTime> chosen = co_await TimePickerDialog::pick(field, title, proposal, field);
    if (!field || !chosen)
        co_return;
    field->setTime(*chosen);
}

} // namespace

TimeField::TimeField(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("time-field-text"));
    edit_->setPlaceholderText(QStringLiteral("HH:mm"));
    edit_->setInputMethodHints(Qt::ImhTime | Qt::ImhPreferNumbers);
    layout->addWidget(edit_, 1);
    pick_ = new IconButton(QStringLiteral("schedule"), QStringLiteral("选择时间"), this);
    pick_->setObjectName(QStringLiteral("time-field-pick"));
    layout->addWidget(pick_);
    setFocusProxy(edit_);
    connect(edit_, &QLineEdit::textChanged, this, &TimeField::reread);
    connect(pick_, &QToolButton::clicked, this, &TimeField::openPicker);
}

std::optional<QTime> TimeField::parse(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^([01][0-9]|2[0-3]):([0-5][0-9])$"));
    const QRegularExpressionMatch match = form.match(trimText(text));
    if (!match.hasMatch())
        return std::nullopt;
    return QTime(match.captured(1).toInt(), match.captured(2).toInt());
}

QString TimeField::format(const QTime& time) { return time.toString(QStringLiteral("HH:mm")); }

void TimeField::setTime(std::optional<QTime> time)
{
    edit_->setText(time ? format(*time) : QString());
}

QString TimeField::text() const { return edit_->text(); }

bool TimeField::isEmpty() const { return trimText(edit_->text()).isEmpty(); }

void TimeField::setRequired(bool required)
{
    required_ = required;
    reread();
}

void TimeField::reread()
{
    const std::optional<QTime> time = parse(edit_->text());
    const bool empty = isEmpty();
    const bool valid = empty ? !required_ : time.has_value();
    markInvalid(edit_, !empty && !time);
    const bool timeMoved = time != time_;
    time_ = time;
    if (valid != valid_) {
        valid_ = valid;
        Q_EMIT validityChanged(valid);
    }
    if (timeMoved)
        Q_EMIT timeChanged();
}

void TimeField::openPicker()
{
    const QTime now = QTime::currentTime();
    const QTime proposal = time_.value_or(QTime(now.hour(), now.minute()));
    startDetached(choose(QPointer<TimeField>(this), pickerTitle_, proposal), "Time picker");
}

} // namespace velorin
