/*
 * Ties a line edit and a pick button into one field whose validity follows the text. Text changes
 * and setRequired() go through the subclass's reread(), which reports back through settle(). That
 * updates the error mark and emits validityChanged only when the validity flips.
 */
#include "ui/widgets/picker_field.h"

#include "platform/text.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/icon_button.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QStyle>

namespace velorin {

PickerField::PickerField(const Look& look, QWidget* parent) : QWidget(parent), pickerTitle_(look.toolTip)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(look.keyPrefix + QStringLiteral("-text"));
    edit_->setPlaceholderText(look.placeholder);
    edit_->setInputMethodHints(look.hints);
    layout->addWidget(edit_, 1);
    pick_ = new IconButton(look.icon, look.toolTip, this);
    pick_->setObjectName(look.keyPrefix + QStringLiteral("-pick"));
    layout->addWidget(pick_);
    focusorder::forwardFocus(this, edit_);
    // Connected, not called: reread() is pure virtual here and can run only once the subclass is
    // constructed.
    connect(edit_, &QLineEdit::textChanged, this, [this] { reread(); });
    connect(pick_, &QToolButton::clicked, this, [this] { openPicker(); });
}

QString PickerField::text() const { return edit_->text(); }

bool PickerField::isEmpty() const { return trimText(edit_->text()).isEmpty(); }

void PickerField::setRequired(bool required)
{
    required_ = required;
    reread();
}

void PickerField::settle(bool hasValue)
{
    const bool empty = isEmpty();
    // An empty required field is not marked until the owner says why.
    const bool invalid = !empty && !hasValue;
    // A style sheet does not follow a changed dynamic property by itself, so the style is applied
    // again.
    if (edit_->property("invalid").toBool() != invalid) {
        edit_->setProperty("invalid", invalid);
        edit_->style()->unpolish(edit_);
        edit_->style()->polish(edit_);
    }
    const bool valid = empty ? !required_ : hasValue;
    if (valid != valid_) {
        valid_ = valid;
        Q_EMIT validityChanged(valid);
    }
}

} // namespace velorin
