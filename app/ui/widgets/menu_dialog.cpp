/*
 * Builds one button per entry and reports the pick by key. The key doubles as the button's object
 * name, so a click and a call from code go through the same lookup in choose(). Placement happens
 * on show, with a point preferred to an anchor, so either must be set before then.
 */
#include "ui/widgets/menu_dialog.h"

#include "ui/look/theme.h"
#include "ui/widgets/literal_text.h"
#include "ui/widgets/popup_placement.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr int kLeastWidth = 160;

} // namespace

MenuDialog::MenuDialog(const QString& title, const QList<Entry>& entries, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("menu-dialog"));
    setWindowTitle(title);
    setAccessibleName(title);
    makePopup(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 6, 1, 6);
    layout->setSpacing(0);
    for (const Entry& entry : entries) {
        auto* button = new QPushButton(this);
        setLiteralText(button, entry.text);
        button->setObjectName(entry.key);
        button->setAutoDefault(false);
        theme::setButtonKind(button, theme::ButtonKind::MenuEntry);
        layout->addWidget(button);
        buttons_.append(button);
        const QString key = entry.key;
        connect(button, &QPushButton::clicked, this, [this, key] { choose(key); });
    }
}

QPushButton* MenuDialog::entry(const QString& key) const
{
    // With a repeated key the first button wins, so keys need to be unique within a menu.
    for (QPushButton* button : buttons_) {
        if (button->objectName() == key)
            return button;
    }
    return nullptr;
}

void MenuDialog::choose(const QString& key)
{
    QPushButton* button = entry(key);
    if (!button || !button->isEnabled())
        return;
    // Stored before accept(), because slots connected directly to accepted() run inside it and may
    // read chosen().
    chosen_ = key;
    accept();
}

void MenuDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the width has a floor: a hint of 120 by 90 becomes 160 by 90.
    const QSize wanted = sizeHint().expandedTo(QSize(kLeastWidth, 0));
    resize(fittedWidth(this, wanted.width()), fittedHeight(this, wanted.height()));
    if (anchorPoint_)
        placeAt(this, *anchorPoint_);
    else if (anchor_)
        placeBelow(this, anchor_);
    else
        centreOnWindow(this);
    // Disabled entries are passed over; with none enabled, no focus is set here.
    for (QPushButton* button : buttons_) {
        if (button->isEnabled()) {
            button->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

void MenuDialog::keyPressEvent(QKeyEvent* event)
{
    // Up and Down go round the entries as in a menu; Tab does the same through the focus chain.
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
        focusNextPrevChild(event->key() == Qt::Key_Down);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace velorin
