#include "ui/widgets/popup_placement.h"

#include "ui/look/theme.h"
#include "ui/widgets/placed_position.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChildEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QWidget>

namespace velorin {

namespace {

constexpr int kGap = 16;
constexpr char kPopupProperty[] = "popup";
constexpr char kInsideWindowProperty[] = "insideWindow";

std::optional<PickerHost>& pickerHostForTesting()
{
    static std::optional<PickerHost> host;
    return host;
}

// The window a picker inside a window lies in, in screen coordinates.
QRect hostArea(const QWidget* dialog)
{
    const QWidget* host = dialog->parentWidget();
    return host ? QRect(host->mapToGlobal(QPoint(0, 0)), host->size()) : QRect();
}

// Moves a dialog's corner to a point of the screen, whether it is a window or lies in one.
void moveTo(QWidget* dialog, const QPoint& global)
{
    if (isInsideWindow(dialog) && dialog->parentWidget())
        dialog->move(dialog->parentWidget()->mapFromGlobal(global));
    else
        dialog->move(global);
}

QRect ownerArea(const QWidget* dialog)
{
    if (isInsideWindow(dialog))
        return hostArea(dialog);
    if (const QWidget* owner = ownerWindow(dialog))
        return owner->geometry();
    if (const QScreen* screen = dialog->screen())
        return screen->availableGeometry();
    return {};
}

// Lies over the window below a light-dismiss dialog while it is shown, without drawing: a press
// on it answers the dialog as a click outside a popup did, and nothing below sees the press or
// its release.
class OutsideClickCover : public QWidget {
public:
    OutsideClickCover(QDialog* dialog, QWidget* window) : QWidget(window), dialog_(dialog)
    {
        setObjectName(QStringLiteral("popup-cover"));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(window->rect());
    }

    // Goes away now, or after the release of the press that closed the dialog.
    void retire()
    {
        if (pressed_) {
            retiring_ = true;
            return;
        }
        hide();
        deleteLater();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        event->accept();
        pressed_ = true;
        if (dialog_ && dialog_->isVisible())
            dialog_->reject();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        event->accept();
        pressed_ = false;
        if (retiring_)
            retire();
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
    void contextMenuEvent(QContextMenuEvent* event) override { event->accept(); }

private:
    QPointer<QDialog> dialog_;
    bool pressed_ = false;
    bool retiring_ = false;
};

// Puts the cover over the window below while the dialog is shown, keeps it above that window's
// other children and its size, and hands activation back to the dialog should that window
// take it.
class PopupGuard : public QObject {
public:
    explicit PopupGuard(QDialog* dialog) : QObject(dialog), dialog_(dialog) { dialog->installEventFilter(this); }

    ~PopupGuard() override { removeCover(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == dialog_) {
            switch (event->type()) {
            case QEvent::Show:
                hadKeyboard_ = false;
                addCover();
                // Inside a window the dialog lies above the cover, among that window's children,
                // and the control that had the keyboard there gets it back, as a window below
                // a dialog keeps its own.
                if (isInsideWindow(dialog_)) {
                    dialog_->raise();
                    if (QWidget* focused = window_ ? window_->focusWidget() : nullptr; !dialog_->isAncestorOf(focused))
                        focusBefore_ = focused;
                }
                askForKeyboard();
                break;
            case QEvent::WindowActivate:
                hadKeyboard_ = true;
                break;
            case QEvent::WindowDeactivate:
                // Taken by another window while shown; hiding deactivates it too, and does not count.
                if (!dialog_->isHidden())
                    hadKeyboard_ = false;
                break;
            case QEvent::Hide: {
                QPointer<QWidget> below = window_;
                removeCover();
                if (isInsideWindow(dialog_)) {
                    if (focusBefore_ && focusBefore_->isVisible() && focusBefore_->isEnabled())
                        focusBefore_->setFocus(Qt::PopupFocusReason);
                    focusBefore_ = nullptr;
                }
                giveKeyboardBack(below);
                break;
            }
            default:
                break;
            }
            return false;
        }
        if (watched != window_ || !cover_)
            return false;
        switch (event->type()) {
        case QEvent::Resize:
            cover_->setGeometry(window_->rect());
            break;
        case QEvent::ChildAdded:
            if (static_cast<QChildEvent*>(event)->child() != cover_) {
                cover_->raise();
                if (isInsideWindow(dialog_))
                    dialog_->raise();
            }
            break;
        case QEvent::WindowActivate:
            if (dialog_ && dialog_->isVisible())
                askForKeyboard();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Not every window manager hands a new window the keyboard, and without one nobody does: the
    // dialog asks for it, but only while the planner has it, never taking it from another program.
    void askForKeyboard()
    {
        if (!dialog_ || !QApplication::activeWindow())
            return;
        dialog_->raise();
        dialog_->activateWindow();
    }

    // The window below gets the keyboard back from a dialog that had it: without a window manager
    // it would go to no window at all, and the editor below would not hear its keys.
    void giveKeyboardBack(QWidget* below)
    {
        if (!hadKeyboard_ || !below || !below->isVisible())
            return;
        hadKeyboard_ = false;
        below->activateWindow();
    }

    void addCover()
    {
        QWidget* parent = dialog_ ? dialog_->parentWidget() : nullptr;
        if (!parent)
            return;
        if (cover_)
            removeCover();
        window_ = parent->window();
        cover_ = new OutsideClickCover(qobject_cast<QDialog*>(dialog_.data()), window_);
        cover_->show();
        cover_->raise();
        window_->installEventFilter(this);
    }

    void removeCover()
    {
        if (window_)
            window_->removeEventFilter(this);
        if (cover_)
            cover_->retire();
        cover_ = nullptr;
        window_ = nullptr;
    }

    // Held as a widget: the dialog passes through the filter while it is destroyed, when it is no
    // QDialog any more.
    QPointer<QWidget> dialog_;
    QPointer<QWidget> window_;
    QPointer<OutsideClickCover> cover_;
    QPointer<QWidget> focusBefore_;
    bool hadKeyboard_ = false;
};

// Return on a focused button presses it, as in Qt's own dialogs. The kit's buttons are no
// auto-default buttons (one would take Return from the calendar and the time columns), so the key
// reaches the dialog unanswered, where a default button elsewhere would answer it instead. An
// icon button answers Return as it answers Space; a checkable one (a chip of icons) keeps Space.
class ReturnPressesFocusedButton : public QObject {
public:
    explicit ReturnPressesFocusedButton(QDialog* dialog) : QObject(dialog), dialog_(dialog)
    {
        setObjectName(QStringLiteral("return-presses-focused-button"));
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The type first: the dialog passes through here while it is destroyed (a child removed),
        // when it is no QDialog any more and the guard must not be read as one.
        if (event->type() != QEvent::KeyPress || watched != dialog_)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        auto* button = qobject_cast<QAbstractButton*>(dialog_->focusWidget());
        const bool pressable =
            qobject_cast<QPushButton*>(button) || (qobject_cast<QToolButton*>(button) && !button->isCheckable());
        if (!pressable || !button->isEnabled() || !button->isVisible())
            return false;
        key->accept();
        button->click();
        return true;
    }

private:
    QPointer<QDialog> dialog_;
};

} // namespace

void makePopup(QDialog* dialog)
{
    if (isPopup(dialog))
        return;
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setProperty(kPopupProperty, true);
    theme::setPanelKind(dialog, theme::PanelKind::Popup);
    new PopupGuard(dialog);
    pressFocusedButtonOnReturn(dialog);
    holdPlacedPosition(dialog);
}

PickerHost pickerHost()
{
    if (pickerHostForTesting())
        return *pickerHostForTesting();
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ? PickerHost::InsideWindow
                                                                                : PickerHost::OwnWindow;
}

void setPickerHostForTesting(std::optional<PickerHost> host) { pickerHostForTesting() = host; }

void makePicker(QDialog* dialog)
{
    QWidget* parent = dialog->parentWidget();
    if (isPopup(dialog) || pickerHost() == PickerHost::OwnWindow || !parent) {
        makePopup(dialog);
        return;
    }
    // A sub-window keeps Tab among its own controls; a child of the field's window (not of the
    // field, which would clip it) may lie anywhere in it.
    dialog->setParent(parent->window(), Qt::SubWindow);
    dialog->setProperty(kPopupProperty, true);
    theme::setPanelKind(dialog, theme::PanelKind::Popup);
    dialog->setProperty(kInsideWindowProperty, true);
    dialog->setAutoFillBackground(true);
    // A window's title names it to screen readers; a dialog inside one needs a name of its own.
    if (dialog->accessibleName().isEmpty())
        dialog->setAccessibleName(dialog->windowTitle());
    dialog->hide();
    new PopupGuard(dialog);
    pressFocusedButtonOnReturn(dialog);
}

bool isInsideWindow(const QWidget* dialog)
{
    return dialog && dialog->property(kInsideWindowProperty).toBool();
}

void pressFocusedButtonOnReturn(QDialog* dialog)
{
    if (!dialog->findChild<ReturnPressesFocusedButton*>(QStringLiteral("return-presses-focused-button"),
                                                        Qt::FindDirectChildrenOnly))
        new ReturnPressesFocusedButton(dialog);
}

bool isPopup(const QDialog* dialog)
{
    return dialog && dialog->property(kPopupProperty).toBool();
}

QWidget* ownerWindow(const QWidget* dialog)
{
    QWidget* window = dialog && dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    // A dialog over a dialog still belongs to the application window under both.
    for (int depth = 0; window && window->parentWidget() && depth < 16; ++depth)
        window = window->parentWidget()->window();
    return window;
}

int fittedWidth(const QWidget* dialog, int preferred)
{
    const QRect area = ownerArea(dialog);
    if (!area.isValid())
        return preferred;
    return std::min(preferred, std::max(240, area.width() - 2 * kGap));
}

int fittedHeight(const QWidget* dialog, int preferred)
{
    const QRect area = ownerArea(dialog);
    if (!area.isValid())
        return preferred;
    return std::min(preferred, std::max(200, area.height() - 2 * kGap));
}

void centreOnWindow(QWidget* dialog)
{
    const QRect area = ownerArea(dialog);
    if (area.isValid())
        moveTo(dialog, area.center() - dialog->rect().center());
}

namespace {

// Puts the popup's corner at position, or where it meets the window when there is no room
// there: aboveY is the top it takes instead when it would run past the bottom.
void placeInside(QWidget* popup, QPoint position, int aboveY)
{
    const QRect area = ownerArea(popup);
    if (area.isValid()) {
        if (position.y() + popup->height() > area.bottom() - kGap)
            position.setY(aboveY);
        position.setX(std::clamp(position.x(), area.left() + kGap,
                                 std::max(area.left() + kGap, area.right() - kGap - popup->width())));
        position.setY(std::max(position.y(), area.top() + kGap));
    }
    moveTo(popup, position);
}

} // namespace

void placeBelow(QWidget* popup, const QWidget* anchor)
{
    placeInside(popup, anchor->mapToGlobal(QPoint(0, anchor->height() + 4)),
                anchor->mapToGlobal(QPoint(0, 0)).y() - popup->height() - 4);
}

void placeAt(QWidget* popup, const QPoint& global)
{
    placeInside(popup, global, global.y() - popup->height());
}

} // namespace velorin
