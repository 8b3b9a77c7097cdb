#include "ui/widgets/open_dialog.h"

#include "platform/async_event.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/page_scaffold.h"
#include "ui/widgets/popup_placement.h"

#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>

#include <memory>

namespace velorin {

namespace {

// Closes the dialog when its parent widget has been hidden and is still out of sight once the
// event loop turns (a layout that hides and shows a widget again in one go does not count).
class OwnerWatch : public QObject {
public:
    OwnerWatch(QDialog* dialog, QWidget* owner) : QObject(dialog), dialog_(dialog), owner_(owner)
    {
        owner->installEventFilter(this);
        connect(dialog, &QDialog::finished, this, [this] { finished_ = true; });
        connect(owner, &QObject::destroyed, this, [this] {
            ownerGone_ = true;
            QMetaObject::invokeMethod(
                this, [this] { check(); }, Qt::QueuedConnection);
        });
    }

    ~OwnerWatch() override
    {
        if (owner_)
            owner_->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A minimised window hides its widgets spontaneously; that is no reason to close.
        if (watched == owner_ && event->type() == QEvent::Hide && !event->spontaneous())
            QMetaObject::invokeMethod(
                this, [this] { check(); }, Qt::QueuedConnection);
        return false;
    }

private:
    void check()
    {
        // Also when the window system hid the dialog along with its owner's window: whoever
        // waits for it gets its answer and it is deleted.
        if (dialog_ && !finished_ && (ownerGone_ || (owner_ && !owner_->isVisible())))
            dialog_->done(QDialog::Rejected);
    }

    QPointer<QDialog> dialog_;
    QPointer<QWidget> owner_;
    bool finished_ = false;
    bool ownerGone_ = false;
};

// Whether the control is still there for the keyboard: shown in its window, not taken away.
bool present(const QWidget* control)
{
    return control && control->isVisible();
}

// The widget whose stacked layout shows the page that holds the control (a page stack, the home
// page's sections), or none.
QWidget* stackAbove(QWidget* control, QPointer<QWidget>* page)
{
    for (QWidget* inner = control; inner && !inner->isWindow(); inner = inner->parentWidget()) {
        QWidget* outer = inner->parentWidget();
        if (outer && qobject_cast<QStackedLayout*>(outer->layout())) {
            *page = inner;
            return outer;
        }
    }
    return nullptr;
}

constexpr char kFocusWhenEnabledName[] = "focus-when-enabled";

// Gives the control the focus once it is enabled again, unless the focus of its window moved on
// from where it was meanwhile. Found among the control's children by its name: without a meta
// object of its own, a search by its type would match any child object.
class FocusWhenEnabled : public QObject {
public:
    explicit FocusWhenEnabled(QWidget* control)
        : QObject(control), control_(control), standIn_(control->window()->focusWidget())
    {
        setObjectName(QLatin1String(kFocusWhenEnabledName));
        control->installEventFilter(this);
    }

    static bool waitsOn(const QWidget* control)
    {
        return control->findChild<QObject*>(QLatin1String(kFocusWhenEnabledName), Qt::FindDirectChildrenOnly);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == control_ && event->type() == QEvent::EnabledChange && control_->isEnabled()) {
            control_->removeEventFilter(this);
            if (control_->window()->focusWidget() == standIn_ && present(control_))
                control_->setFocus(Qt::OtherFocusReason);
            deleteLater();
        }
        return false;
    }

private:
    QWidget* control_;
    QPointer<QWidget> standIn_;
};

// The control a dialog was opened from gets the keyboard back when the dialog closes, saved or
// cancelled: while the dialog worked, its controller turned busy and Qt may have moved the focus
// of the window below from the disabled control to another one, or a rebuild took the control
// away. Still disabled, it gets the focus once enabled; gone from a page that is still shown, the
// page's entry focus gets it. A page shown in its place gave the focus itself.
class OpenerFocus : public QObject {
public:
    explicit OpenerFocus(QDialog* dialog) : QObject(dialog)
    {
        QWidget* parent = dialog->parentWidget();
        QWidget* focused = parent ? parent->window()->focusWidget() : nullptr;
        if (!focused || focused == dialog || dialog->isAncestorOf(focused))
            return;
        opener_ = focused;
        stack_ = stackAbove(focused, &page_);
        connect(dialog, &QDialog::finished, this, &OpenerFocus::giveBack);
    }

private:
    void giveBack()
    {
        if (present(opener_)) {
            if (opener_->isEnabled())
                opener_->setFocus(Qt::OtherFocusReason);
            else if (!FocusWhenEnabled::waitsOn(opener_))
                new FocusWhenEnabled(opener_);
            return;
        }
        auto* pages = stack_ ? qobject_cast<QStackedLayout*>(stack_->layout()) : nullptr;
        if (pages && page_ && pages->currentWidget() == page_ && page_->isVisible())
            focusorder::giveFocus(pageEntryFocus(page_), Qt::OtherFocusReason);
    }

    QPointer<QWidget> opener_;
    QPointer<QWidget> stack_;
    QPointer<QWidget> page_;
};

bool takesTab(QWidget* widget, QWidget* window)
{
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy() && widget->isEnabled() &&
           widget->isVisibleTo(window) && !qobject_cast<QScrollArea*>(widget);
}

} // namespace

QWidget* focusFirstControl(QWidget* window)
{
    int guard = 0;
    for (QWidget* widget = window->nextInFocusChain(); widget && widget != window && guard < 10000;
         widget = widget->nextInFocusChain(), ++guard) {
        if (window->isAncestorOf(widget) && takesTab(widget, window)) {
            widget->setFocus(Qt::OtherFocusReason);
            return widget;
        }
    }
    return nullptr;
}

QCoro::Task<int> openDialog(QDialog* dialog, QWidget* owner)
{
    auto done = std::make_shared<AsyncEvent>();
    auto result = std::make_shared<int>(QDialog::Rejected);
    QPointer<QDialog> guard(dialog);
    // Before the wait is told: whatever the caller does next starts from the opener.
    new OpenerFocus(dialog);
    pressFocusedButtonOnReturn(dialog);
    QObject::connect(dialog, &QDialog::finished, done.get(), [done, result](int code) {
        *result = code;
        done->set();
    });
    QObject::connect(dialog, &QObject::destroyed, done.get(), [done] { done->set(); });
    if (!owner)
        owner = dialog->parentWidget();
    if (owner)
        new OwnerWatch(dialog, owner);
    if (isPopup(dialog)) {
        // A window blocked by a modal dialog never sees the press that answers a popup.
        dialog->setWindowModality(Qt::NonModal);
        dialog->setResult(0);
        dialog->show();
    } else {
        dialog->open();
    }
    // A dialog that chose no control of its own starts on its first one, not on a scrolling area.
    QWidget* focus = dialog->focusWidget();
    if (!focus || qobject_cast<QScrollArea*>(focus))
        focusFirstControl(dialog);
    // Only the shared event and result are touched after the wait.
    co_await AsyncEvent::wait(done);
    if (guard)
        guard->deleteLater();
    co_return *result;
}

} // namespace velorin
