#include "ui/widgets/open_dialog.h"

#include "platform/async_event.h"
#include "ui/widgets/popup_placement.h"

#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScrollArea>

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
