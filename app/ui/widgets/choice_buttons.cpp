/*
 * Keeps a group of buttons, one per option key, in step with the chosen key. Options are replaced
 * in a pass: placeButton() takes reused buttons out of buttons_ and keep() collects them in kept_,
 * so what is left in buttons_ when finish() runs belongs to options no longer offered.
 */
#include "ui/widgets/choice_buttons.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QScopedValueRollback>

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
    // A click, the keyboard and the accessibility Toggle action all check the button; only the
    // check tells which option the user chose (Toggle never clicks).
    connect(button, &QAbstractButton::toggled, this, [this, key](bool checked) {
        if (!checked || showing_ || key == current_)
            return;
        // Set before the signal, so that a listener asking currentKey() gets the new choice.
        current_ = key;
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
        // Deleted later, since the pass may have been started from this button's own signal.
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
    // Checking a button fires toggled; showing_ keeps the handler in adopt() from taking that for
    // the user's choice.
    const QScopedValueRollback<bool> quiet(showing_, true);
    if (QAbstractButton* button = buttons_.value(current_))
        button->setChecked(true);
}

} // namespace velorin
