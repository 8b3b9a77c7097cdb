#include "ui/widgets/choice_buttons.h"

#include <QAbstractButton>
#include <QButtonGroup>

namespace velorin {

ChoiceButtons::ChoiceButtons(QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this))
{
    group_->setExclusive(true);
}

void ChoiceButtons::setCurrentKey(const QString& key)
{
    if (!buttons_.contains(key))
        return;
    current_ = key;
    showCurrent();
}

void ChoiceButtons::adopt(const QString& key, QAbstractButton* button)
{
    group_->addButton(button);
    connect(button, &QAbstractButton::clicked, this, [this, key] {
        if (key == current_) {
            showCurrent();
            return;
        }
        current_ = key;
        showCurrent();
        Q_EMIT chosen(key);
    });
}

void ChoiceButtons::keep(const ChoiceOption& option, QAbstractButton* button)
{
    button->setObjectName(option.objectName);
    if (!option.toolTip.isEmpty())
        button->setToolTip(option.toolTip);
    kept_.insert(option.key, button);
}

void ChoiceButtons::finish(const QList<ChoiceOption>& options)
{
    for (QAbstractButton* gone : std::as_const(buttons_)) {
        group_->removeButton(gone);
        gone->hide();
        gone->deleteLater();
    }
    buttons_ = std::exchange(kept_, {});
    options_ = options;
    if (!buttons_.contains(current_))
        current_ = options_.isEmpty() ? QString() : options_.first().key;
    showCurrent();
}

void ChoiceButtons::showCurrent()
{
    if (QAbstractButton* button = buttons_.value(current_))
        button->setChecked(true);
}

} // namespace velorin
