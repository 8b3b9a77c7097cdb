#include "ui/widgets/editor_dialog.h"

#include "platform/detached.h"
#include "platform/errors.h"
#include "ui/look/theme.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/popup_placement.h"
#include "ui/widgets/scroll_body.h"
#include "ui/widgets/wrap_label.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcEditor, "velorin.ui")

constexpr int kSideMargin = 24;
constexpr int kWindowGap = 16;

bool takesTab(const QWidget* widget, const QWidget* window)
{
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy() && widget->isEnabled() &&
           widget->isVisibleTo(window);
}

// Orders the widgets as a reader goes through them: row by row from the top, left to right in
// a row (a widget whose top lies above the middle of the row's first one shares its row).
void sortAsShown(QList<QWidget*>& widgets, const QWidget* frame)
{
    struct Placed {
        QWidget* widget;
        QRect box;
    };
    QList<Placed> placed;
    for (QWidget* widget : widgets)
        placed.append({widget, QRect(widget->mapTo(frame, QPoint(0, 0)), widget->size())});
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.box.top() < b.box.top(); });
    widgets.clear();
    for (qsizetype start = 0; start < placed.size();) {
        qsizetype end = start + 1;
        while (end < placed.size() && placed.at(end).box.top() < placed.at(start).box.center().y())
            ++end;
        std::stable_sort(placed.begin() + start, placed.begin() + end,
                         [](const Placed& a, const Placed& b) { return a.box.left() < b.box.left(); });
        for (qsizetype i = start; i < end; ++i)
            widgets.append(placed.at(i).widget);
        start = end;
    }
}

} // namespace

EditorDialog::EditorDialog(const QString& title, QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setWindowTitle(title);
    setSizeGripEnabled(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 20, 0, 16);
    outer->setSpacing(12);

    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("editor-title"));
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    theme::setTextRole(title_, theme::TextRole::Title);
    title_->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    outer->addWidget(title_);

    const ScrollBody scroll = makeScrollBody(this, QString(), QStringLiteral("editor-body"));
    scroll_ = scroll.area;
    // The fields take the focus, not the area around them; it scrolls to the focused one.
    scroll_->setFocusPolicy(Qt::NoFocus);
    bodyWidget_ = scroll.widget;
    QVBoxLayout* bodyOuter = scroll.layout;
    bodyOuter->setContentsMargins(kSideMargin, 4, kSideMargin, 4);
    bodyOuter->setSpacing(0);
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(12);
    bodyOuter->addLayout(body_);
    bodyOuter->addStretch(1);
    outer->addWidget(scroll_, 1);

    error_ = new WrapLabel(QString(), this);
    error_->setObjectName(QStringLiteral("editor-error"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error_->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    theme::setTextRole(error_, theme::TextRole::Error);
    error_->hide();
    outer->addWidget(error_);

    buttons_ = new QWidget(this);
    auto* rows = new QVBoxLayout(buttons_);
    rows->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    rows->setSpacing(8);
    // The other actions share the row with the two buttons, or take a row of their own above them
    // when the window is too narrow for one row.
    narrowRow_ = new QHBoxLayout;
    narrowRow_->setSpacing(8);
    rows->addLayout(narrowRow_);
    buttonRow_ = new QHBoxLayout;
    buttonRow_->setSpacing(8);
    rows->addLayout(buttonRow_);
    extras_ = new QWidget(buttons_);
    extraButtons_ = new QHBoxLayout(extras_);
    extraButtons_->setContentsMargins(0, 0, 0, 0);
    extraButtons_->setSpacing(8);
    buttonRow_->addWidget(extras_);
    buttonRow_->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("取消"), buttons_);
    cancel_->setObjectName(QStringLiteral("editor-cancel"));
    cancel_->setAutoDefault(false);
    theme::setButtonKind(cancel_, theme::ButtonKind::Text);
    buttonRow_->addWidget(cancel_);
    submit_ = new QPushButton(idleText_, buttons_);
    submit_->setObjectName(QStringLiteral("editor-submit"));
    submit_->setDefault(true);
    submit_->setProperty("compact", true);
    theme::setButtonKind(submit_, theme::ButtonKind::Filled);
    buttonRow_->addWidget(submit_);
    outer->addWidget(buttons_);

    connect(cancel_, &QPushButton::clicked, this, &EditorDialog::reject);
    connect(submit_, &QPushButton::clicked, this, &EditorDialog::trigger);
    // Return in a field saves; on 取消 or another focused button it presses that one instead.
    pressFocusedButtonOnReturn(this);
}

void EditorDialog::setTitle(const QString& title)
{
    title_->setText(title);
    setWindowTitle(title);
}

QString EditorDialog::title() const { return title_->text(); }

void EditorDialog::setBodyWidth(int width)
{
    bodyWidth_ = width;
    if (isVisible())
        fitToWindow();
}

void EditorDialog::setSubmitTexts(const QString& idle, const QString& working)
{
    idleText_ = idle;
    workingText_ = working;
    submit_->setText(working_ ? workingText_ : idleText_);
}

QPushButton* EditorDialog::addButton(const QString& text, const QString& objectName)
{
    auto* button = new QPushButton(text, extras_);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    theme::setButtonKind(button, theme::ButtonKind::Text);
    extraButtons_->addWidget(button);
    return button;
}

void EditorDialog::setMessageSource(std::function<std::optional<QString>()> message) { message_ = std::move(message); }

void EditorDialog::setReadiness(std::function<bool()> ready) { ready_ = std::move(ready); }

void EditorDialog::setFallbackMessage(const QString& sentence) { fallback_ = sentence; }

void EditorDialog::setError(const QString& text)
{
    error_->setText(text);
    error_->setAccessibleName(text);
    error_->setVisible(!text.isEmpty());
}

QString EditorDialog::error() const { return error_->text(); }

void EditorDialog::trigger()
{
    if (working_)
        return;
    clearError();
    try {
        if (!validate())
            return;
    } catch (const std::exception& e) {
        qCWarning(lcEditor, "Editor validation failed (%s).", errorTypeName(e));
        setError(fallback_.isEmpty() ? kGenericFailure : fallback_);
        return;
    }
    perform([this] { return submit(); });
}

void EditorDialog::perform(std::function<QCoro::Task<bool>()> operation)
{
    if (working_)
        return;
    startDetached(run(QPointer<EditorDialog>(this), std::move(operation)), "Editor operation");
}

QCoro::Task<> EditorDialog::run(QPointer<EditorDialog> self, std::function<QCoro::Task<bool>()> operation)
{
    if (!self || self->working_)
        co_return;
    if (self->ready_ && !self->ready_()) {
        if (self->messageOnly_)
            self->showFailure();
        else
            self->setError(kGenericFailure);
        co_return;
    }
    self->clearError();
    self->declined_ = false;
    self->setWorking(true);
    bool ok = false;
    try {
        ok = co_await operation();
    } catch (const std::exception& e) {
        qCWarning(lcEditor, "Editor operation failed (%s).", errorTypeName(e));
    } catch (...) {
        qCWarning(lcEditor, "Editor operation failed (unknown).");
    }
    // A late answer for a dialog that is gone changes nothing.
    if (!self)
        co_return;
    if (!ok) {
        // Editing again: the focus goes back where it was, after the line says why.
        self->changeWorking(false, false);
        if (!self->declined_)
            self->showFailure();
        self->giveFocusBack();
        co_return;
    }
    // Closing: the focus is not moved back for the moment the dialog is still shown.
    self->changeWorking(false, false);
    try {
        self->succeeded();
    } catch (const std::exception& e) {
        qCWarning(lcEditor, "Editor success step failed (%s).", errorTypeName(e));
    }
    if (self)
        self->accept();
}

void EditorDialog::setWorking(bool working)
{
    changeWorking(working, true);
}

void EditorDialog::changeWorking(bool working, bool restoreFocus)
{
    if (working_ == working)
        return;
    working_ = working;
    // Qt drops the focus of a field it disables and gives it to nothing when the field is
    // enabled again: the field is remembered, to get it back when the work ends.
    if (working)
        focusBeforeWork_ = focusWidget();
    // Disabling the containers keeps the subclass's own disabled controls as they are when the
    // work ends.
    bodyWidget_->setEnabled(!working);
    buttons_->setEnabled(!working);
    submit_->setText(working ? workingText_ : idleText_);
    Q_EMIT workingChanged(working);
    if (!working && restoreFocus)
        giveFocusBack();
}

void EditorDialog::giveFocusBack()
{
    QWidget* before = focusBeforeWork_;
    focusBeforeWork_ = nullptr;
    if (working_ || !isVisible())
        return;
    // Asked after the subclass re-enabled its own controls (workingChanged): a control it keeps
    // disabled, or one gone meanwhile, leaves the focus to the first field.
    if (!before || !isAncestorOf(before) || !before->isEnabled() || !before->isVisibleTo(this) ||
        before->focusPolicy() == Qt::NoFocus) {
        focusFirstField();
        return;
    }
    before->setFocus(Qt::OtherFocusReason);
    if (bodyWidget_->isAncestorOf(before))
        scroll_->ensureWidgetVisible(before, 8, 24);
}

void EditorDialog::showFailure()
{
    const std::optional<QString> message = message_ ? message_() : std::nullopt;
    if (message && !message->isEmpty())
        setError(*message);
    else if (messageOnly_)
        clearError();
    else if (!fallback_.isEmpty())
        setError(fallback_);
    else
        setError(kGenericFailure);
}

void EditorDialog::reject()
{
    if (working_)
        return;
    QDialog::reject();
}

void EditorDialog::closeEvent(QCloseEvent* event)
{
    if (working_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void EditorDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    fitToWindow();
    focusFirstField();
}

void EditorDialog::focusFirstField()
{
    QWidget* focus = focusWidget();
    if (!focus || !isAncestorOf(focus)) {
        // The first field in the order the body was built (its layout has not placed it yet),
        // else the main button.
        focus = nullptr;
        int guard = 0;
        for (QWidget* widget = nextInFocusChain(); widget && widget != this && guard < 10000;
             widget = widget->nextInFocusChain(), ++guard) {
            if (bodyWidget_->isAncestorOf(widget) && takesTab(widget, this)) {
                focus = widget;
                break;
            }
        }
        if (!focus && takesTab(submit_, this))
            focus = submit_;
        if (!focus)
            return;
        focus->setFocus(Qt::OtherFocusReason);
    }
    if (!bodyWidget_->isAncestorOf(focus))
        return;
    // Once the layout has placed it: a field far down (a deletion's tick) is not left hidden
    // under the buttons; one that begins in view from the top leaves the editor at its top, its
    // title and subtitle in view.
    QPointer<QWidget> field(focus);
    QPointer<QScrollArea> scroll(scroll_);
    const int shownAt = scroll_->verticalScrollBar()->value();
    QMetaObject::invokeMethod(
        this,
        [field, scroll, shownAt] {
            // Scrolled meanwhile (by the student): left where it is.
            if (!field || !scroll || !scroll->widget() || scroll->verticalScrollBar()->value() != shownAt)
                return;
            QScrollBar* bar = scroll->verticalScrollBar();
            const QRect place(field->mapTo(scroll->widget(), QPoint(0, 0)), field->size());
            const int viewport = scroll->viewport()->height();
            if (place.top() >= bar->value() && place.bottom() < bar->value() + viewport)
                return;
            if (place.top() < viewport)
                bar->setValue(bar->minimum());
            else
                scroll->ensureWidgetVisible(field, 8, 24);
        },
        Qt::QueuedConnection);
}

QList<QWidget*> EditorDialog::tabStops() const
{
    QList<QWidget*> body;
    QList<QWidget*> rest;
    int guard = 0;
    for (QWidget* widget = nextInFocusChain(); widget && widget != this && guard < 10000;
         widget = widget->nextInFocusChain(), ++guard) {
        if (!isAncestorOf(widget) || !takesTab(widget, this))
            continue;
        (bodyWidget_->isAncestorOf(widget) ? body : rest).append(widget);
    }
    sortAsShown(body, bodyWidget_);
    sortAsShown(rest, this);
    return body + rest;
}

bool EditorDialog::focusNextPrevChild(bool next)
{
    if (focusorder::keepsDisabledFocus(this))
        return true;
    const QList<QWidget*> stops = tabStops();
    QWidget* current = focusWidget();
    if (stops.isEmpty() || !current)
        return QDialog::focusNextPrevChild(next);
    qsizetype index = stops.indexOf(current);
    if (index < 0) {
        // Focus inside a compound control (a combo box's line) counts as the control's.
        const auto holder = std::find_if(stops.cbegin(), stops.cend(),
                                         [current](const QWidget* stop) { return stop->isAncestorOf(current); });
        index = holder == stops.cend() ? -1 : holder - stops.cbegin();
    }
    const qsizetype count = stops.size();
    const qsizetype target = index < 0 ? (next ? 0 : count - 1) : (index + (next ? 1 : count - 1)) % count;
    stops.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (bodyWidget_->isAncestorOf(stops.at(target)))
        scroll_->ensureWidgetVisible(stops.at(target), 8, 24);
    return true;
}

void EditorDialog::fitToWindow()
{
    // As wide as the body asks for, but never wider or taller than the window it belongs to
    // (or the screen), so the editor works on a 390 px window too.
    QRect area;
    if (QWidget* owner = ownerWindow(this))
        area = owner->geometry();
    else if (QScreen* screen = this->screen())
        area = screen->availableGeometry();
    const int maxWidth = area.isValid() ? std::max(280, area.width() - 2 * kWindowGap) : bodyWidth_ + 2 * kSideMargin;
    const int width = std::min(bodyWidth_ + 2 * kSideMargin, maxWidth);
    placeExtraButtons(width);
    const int bodyWidth = width - 2 * kSideMargin;
    int bodyHeight = body_->hasHeightForWidth() ? body_->heightForWidth(bodyWidth) : body_->sizeHint().height();
    bodyHeight += 8;
    const int chrome = layout()->sizeHint().height() - scroll_->sizeHint().height();
    const int wanted = chrome + bodyHeight;
    const int maxHeight = area.isValid() ? std::max(240, area.height() - 2 * kWindowGap) : wanted;
    resize(width, std::min(wanted, maxHeight));
    if (area.isValid() && parentWidget())
        move(area.center() - rect().center());
}

void EditorDialog::placeExtraButtons(int width)
{
    const bool any = extraButtons_->count() > 0;
    int needed = 2 * kSideMargin + submit_->sizeHint().width();
    if (!cancel_->isHidden())
        needed += cancel_->sizeHint().width() + buttonRow_->spacing();
    if (any)
        needed += extras_->sizeHint().width() + 2 * buttonRow_->spacing();
    const bool ownRow = any && needed > width;
    const bool inOwnRow = narrowRow_->indexOf(extras_) >= 0;
    if (ownRow == inOwnRow)
        return;
    if (ownRow) {
        buttonRow_->removeWidget(extras_);
        narrowRow_->addWidget(extras_, 0, Qt::AlignLeft);
    } else {
        narrowRow_->removeWidget(extras_);
        buttonRow_->insertWidget(0, extras_);
    }
    // The dialog's least width follows now, before it is resized to the window.
    buttons_->layout()->invalidate();
    buttons_->updateGeometry();
    layout()->activate();
}

} // namespace velorin
