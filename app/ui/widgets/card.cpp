#include "ui/widgets/card.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace velorin {

Card::Card(QWidget* parent) : QFrame(parent), layout_(new QVBoxLayout(this))
{
    setProperty("card", true);
    setAttribute(Qt::WA_StyledBackground);
    layout_->setContentsMargins(16, 14, 16, 14);
    layout_->setSpacing(8);
}

void Card::setClickable(bool clickable)
{
    if (clickable_ == clickable)
        return;
    clickable_ = clickable;
    setProperty("clickable", clickable);
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(clickable ? Qt::TabFocus : Qt::NoFocus);
    style()->unpolish(this);
    style()->polish(this);
}

void Card::mousePressEvent(QMouseEvent* event)
{
    pressed_ = clickable_ && isEnabled() && event->button() == Qt::LeftButton;
    if (pressed_)
        event->accept();
    else
        QFrame::mousePressEvent(event);
}

void Card::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (wasPressed && clickable_ && isEnabled() && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint())) {
        event->accept();
        Q_EMIT clicked();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void Card::keyPressEvent(QKeyEvent* event)
{
    if (clickable_ && isEnabled()
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        event->accept();
        Q_EMIT clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace velorin
