#include "ui/widgets/card.h"

#include "ui/look/theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

namespace velorin {

namespace {

// A card to a screen reader: a button with a Press action while clickable, otherwise the plain
// frame Qt makes of any QFrame. The role follows the card, since a card turns clickable and back
// (a task card while its list is busy).
class CardAccessible : public QAccessibleWidget {
public:
    explicit CardAccessible(Card* card) : QAccessibleWidget(card, QAccessible::Border) {}

    QAccessible::Role role() const override
    {
        return card()->isClickable() ? QAccessible::Button : QAccessible::Border;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return card()->spokenName();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (pressable())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (!pressable())
            return;
        // Like a button's Press, the click lands after the request has returned: what it opens
        // may replace the card, whose interface the request is still using.
        Card* target = card();
        QMetaObject::invokeMethod(
            target, [target] { target->click(); }, Qt::QueuedConnection);
    }

    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == pressAction())
            return {QStringLiteral("Return"), QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    Card* card() const { return static_cast<Card*>(widget()); }
    bool pressable() const { return card()->isClickable() && card()->isEnabled(); }
};

QAccessibleInterface* cardAccessible(const QString&, QObject* object)
{
    if (auto* card = qobject_cast<Card*>(object))
        return new CardAccessible(card);
    return nullptr;
}

} // namespace

Card::Card(QWidget* parent) : QFrame(parent), layout_(new QVBoxLayout(this))
{
    // Installed with the first card, so every program and test that shows cards has it.
    static const bool installed = [] {
        QAccessible::installFactory(cardAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    theme::setPanelKind(this, theme::PanelKind::Card);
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
    QAccessibleEvent event(this, QAccessible::StateChanged);
    QAccessible::updateAccessibility(&event);
}

void Card::setAccessibleState(const QString& state)
{
    if (state_ == state)
        return;
    state_ = state;
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

QString Card::spokenName() const
{
    QString name = accessibleName();
    if (name.isEmpty()) {
        // Without a name from the owner, the first text shown on the card (its title).
        const auto labels = findChildren<QLabel*>();
        for (const QLabel* label : labels) {
            if (label->isVisibleTo(this) && !label->text().isEmpty()) {
                name = label->text();
                break;
            }
        }
    }
    if (state_.isEmpty())
        return name;
    return name.isEmpty() ? state_ : name + QStringLiteral("，") + state_;
}

void Card::click()
{
    if (clickable_ && isEnabled())
        Q_EMIT clicked();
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
        click();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void Card::keyPressEvent(QKeyEvent* event)
{
    // Only its own keys: Return on a button of the card that the button left unanswered goes on to
    // the page, which presses that button.
    if (clickable_ && isEnabled() && hasFocus()
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        event->accept();
        click();
        return;
    }
    QFrame::keyPressEvent(event);
}

void Card::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (!hasFocus())
        return;
    // The theme's focus ring: 2 px of the primary colour along the card's rounded edge.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::kPrimary, 2));
    painter.setBrush(Qt::NoBrush);
    const qreal radius = theme::kCardRadius - 1;
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
}

void Card::focusInEvent(QFocusEvent* event)
{
    QFrame::focusInEvent(event);
    update();
}

void Card::focusOutEvent(QFocusEvent* event)
{
    QFrame::focusOutEvent(event);
    update();
}

bool Card::focusNextPrevChild(bool next)
{
    // Qt asks for the next stop when the focused control is disabled; the card keeps it in place.
    QWidget* focused = window()->focusWidget();
    if (focused && focused != this && isAncestorOf(focused) && !focused->isEnabled() && isVisible() && isEnabled()) {
        if (lent_)
            lent_->removeEventFilter(this);
        lent_ = focused;
        focused->installEventFilter(this);
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QFrame::focusNextPrevChild(next);
}

bool Card::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lent_ && event->type() == QEvent::EnabledChange && lent_->isEnabled()) {
        QPointer<QWidget> control = lent_;
        lent_->removeEventFilter(this);
        lent_ = nullptr;
        // Only while the card still holds it for the control: the student may have moved on.
        if (window()->focusWidget() == this && control->isVisible())
            control->setFocus(Qt::OtherFocusReason);
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace velorin
