/*
 * Supplies the plain-text labels, buttons and result rows that the assistant's panels share, the
 * reminder preview sentence, a success card and a dialog that confirms one write. Labels are built
 * on text() and buttons on button(), so their common settings live in one place. The dialog is
 * driven by its Spec: create() adds the content, watches the given controllers and calls
 * refresh(), which reads the callbacks again on each change. Confirming starts run(), which sets
 * running_, awaits commit() and then either accepts or refreshes for another try.
 */
#include "ui/ai/ai_widgets.h"

#include "domain/academic/school_time.h"
#include "models/tasks/velo_task.h"
#include "platform/device_zone.h"
#include "platform/detached.h"
#include "ui/look/theme.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/literal_text.h"
#include "ui/widgets/popup_placement.h"
#include "ui/widgets/scroll_body.h"
#include "ui/widgets/wrap_label.h"

#include <QAccessible>
#include <QDateTime>
#include <QTimeZone>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velorin {

namespace aiui {

QLabel* text(const QString& name, QWidget* parent, const QString& value)
{
    auto* label = new WrapLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Selection by mouse is the sole interaction granted; no link flag is set, so nothing in a
    // label can be opened by a click.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setText(value);
    return label;
}

QLabel* bold(const QString& name, QWidget* parent, const QString& value, qreal scale)
{
    QLabel* label = text(name, parent, value);
    QFont font = label->font();
    font.setBold(true);
    // At scale 1.0 the font keeps its exact size and skips the rounding. Otherwise 14 px at 1.15
    // gives 16.1 and becomes 16.
    if (scale != 1.0) {
        if (font.pixelSize() > 0)
            font.setPixelSize(qRound(font.pixelSize() * scale));
        else if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * scale);
    }
    label->setFont(font);
    return label;
}

QLabel* error(const QString& name, QWidget* parent, const QString& value)
{
    QLabel* label = text(name, parent, value);
    theme::setTextRole(label, theme::TextRole::Error);
    return label;
}

QLabel* threeLines(const QString& name, QWidget* parent, const QString& value)
{
    QLabel* label = text(name, parent);
    QString flat = value;
    // Eliding works on a single line, so line breaks become spaces first. The budget is three
    // lines of 360 px, 1080 px in all, and word wrap then spreads the text; a wider label shows
    // fewer lines.
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    label->setText(QFontMetrics(label->font()).elidedText(flat, Qt::ElideRight, 3 * 360));
    return label;
}

QPushButton* button(const QString& name, const QString& value, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    setLiteralText(b, value);
    b->setObjectName(name);
    // Inside a QDialog a push button is auto-default unless told otherwise, and Enter pressed in
    // another control could then trigger it.
    b->setAutoDefault(false);
    return b;
}

QPushButton* moreButton(const QString& name, const QString& value, QWidget* parent, std::function<void()> onClick)
{
    auto* more = button(name, value, parent);
    // The parent is the connection's context, so the callback is no longer called once the parent
    // is destroyed. The caller still has to place the returned button in a layout.
    QObject::connect(more, &QPushButton::clicked, parent, std::move(onClick));
    return more;
}

QLayout* queryFooter(QWidget* parent, const QString& reloadName, const QString& reloadText, bool enabled,
                     std::function<void()> onReload, std::function<void()> onEnd)
{
    // The row has no parent layout yet; the caller must add it to one. The buttons already belong
    // to parent.
    auto* row = new FlowLayout(8, 8);
    auto* reload = button(reloadName, reloadText, parent);
    reload->setEnabled(enabled);
    QObject::connect(reload, &QPushButton::clicked, parent, std::move(onReload));
    auto* end = button(QStringLiteral("ai-end-query"), QStringLiteral("结束本次查询"), parent);
    end->setEnabled(enabled);
    QObject::connect(end, &QPushButton::clicked, parent, std::move(onEnd));
    row->addWidget(reload);
    row->addWidget(end);
    return row;
}

QWidget* changePreview(QWidget* parent, const QString& prefix, const QString& checkName, bool busy,
                       const std::function<void(QVBoxLayout*, QWidget*)>& fill, const std::optional<QString>& invalid,
                       std::function<void()> onCheck, std::function<void()> onBack)
{
    auto* preview = new QWidget(parent);
    preview->setObjectName(prefix + QStringLiteral("-preview"));
    auto* column = new QVBoxLayout(preview);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(
        bold(prefix + QStringLiteral("-preview-heading"), preview, QStringLiteral("修改预览 · 尚未保存")));
    // fill runs right here, before this function returns, so its widgets land between the heading
    // and the reason line.
    fill(column, preview);
    if (invalid)
        column->addWidget(error(prefix + QStringLiteral("-preview-invalid"), preview, *invalid));
    auto* row = new FlowLayout(8, 8);
    auto* check = button(checkName, QStringLiteral("核对并修改"), preview);
    // busy and invalid are read once, so the caller builds a new preview when they change. An
    // invalid change blocks just the check; going back stays possible unless busy.
    check->setEnabled(!busy && !invalid);
    QObject::connect(check, &QPushButton::clicked, parent, std::move(onCheck));
    auto* back = button(QStringLiteral("ai-back-to-results"), QStringLiteral("返回结果列表"), preview);
    back->setEnabled(!busy);
    QObject::connect(back, &QPushButton::clicked, parent, std::move(onBack));
    row->addWidget(check);
    row->addWidget(back);
    column->addLayout(row);
    return preview;
}

void setText(QAbstractButton* button, const QString& value)
{
    setLiteralText(button, value);
}

QString schoolTime(qint64 instant, const QString& zone)
{
    if (const std::optional<ZonedReading> reading = SchoolTime::tryLocal(instant, zone)) {
        // Month, day, hour and minute are padded to two digits, so 7 March 2025 at 8:05 reads
        // 2025/03/07 08:05.
        return QStringLiteral("%1/%2/%3 %4:%5")
            .arg(reading->year)
            .arg(reading->month, 2, 10, QLatin1Char('0'))
            .arg(reading->day, 2, 10, QLatin1Char('0'))
            .arg(reading->hour, 2, 10, QLatin1Char('0'))
            .arg(reading->minute, 2, 10, QLatin1Char('0'));
    }
    return formatDate(QDateTime::fromMSecsSinceEpoch(instant, QTimeZone::utc()));
}

} // namespace aiui

QString aiReminderHint(const AiReminderState& state, std::optional<qint64> start, std::optional<qint64> due,
                       qint64 now, const DeviceZone& zone)
{
    // The checks run from the most basic obstacle on, and the first that applies gives the whole
    // answer: no times, state not read, reminders off.
    if (!start && !due)
        return QStringLiteral("未设置开始或截止时间，不会安排任务提醒。");
    if (!state.loaded)
        return QStringLiteral("提醒状态尚未读取；请在「今日 → 提醒设置」核对任务提醒。");
    if (!state.taskEnabled)
        return QStringLiteral("任务提醒当前关闭。保存只创建任务；需要通知时请到「今日 → 提醒设置」开启。");
    QList<std::pair<QString, qint64>> points;
    if (start)
        points.append({QStringLiteral("开始"), *start});
    // A due time equal to the start would give the same reminder twice, so it is left out and only
    // the start is listed.
    if (due && (!start || *due != *start))
        points.append({QStringLiteral("截止"), *due});
    QStringList texts;
    for (const auto& [name, time] : points) {
        // The lead is in minutes and instants are in milliseconds. With a lead of 5, a start at
        // 10:00 gives 9:55; if it is now 9:57, that point is marked as passed. A point exactly
        // equal to now counts as passed too.
        const qint64 at = time - state.leadMinutes * 60'000;
        texts.append(name + QStringLiteral("预计提醒：") + formatDate(zone.local(at))
                     + (at > now ? QString() : QStringLiteral("（已过去，不会补发）")));
    }
    // Missing permission changes just the closing sentence; the computed points are listed either
    // way.
    const QString permission = state.canSchedule ? QStringLiteral("保存后到提醒设置确认实际登记；送达仍受系统设置影响。")
                                                 : QStringLiteral("系统通知权限或精确定时尚未允许，请到提醒设置检查。");
    return QStringLiteral("任务提醒已开启，提前 %1 分钟；").arg(state.leadMinutes) + texts.join(QStringLiteral("；"))
           + QStringLiteral("。") + permission;
}

AiSuccessCard::AiSuccessCard(const QString& objectName, const QString& title, QWidget* parent) : QFrame(parent)
{
    setObjectName(objectName);
    setAccessibleName(title);
    // The chosen card's ring in the primary colour marks what was just saved.
    theme::setPanelKind(this, theme::PanelKind::ChosenCard);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* heading = new QHBoxLayout;
    QLabel* check = aiui::bold(QStringLiteral("ai-success-check"), this, QStringLiteral("✓"), 1.2);
    check->setAccessibleName(QStringLiteral("已完成"));
    heading->addWidget(check);
    heading->addWidget(aiui::bold(objectName + QStringLiteral("-heading"), this, title, 1.15), 1);
    layout->addLayout(heading);
    content_ = new QVBoxLayout;
    layout->addLayout(content_);
    actions_ = new QWidget(this);
    auto* row = new QHBoxLayout(actions_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // The row stays hidden until addAction() is called, so a card without actions shows no empty
    // strip.
    actions_->hide();
    layout->addWidget(actions_);
}

void AiSuccessCard::addAction(QWidget* action)
{
    auto* row = static_cast<QHBoxLayout*>(actions_->layout());
    // The stretch from the constructor must stay last. The first action goes in at index 0, the
    // second at index 1, which keeps them left-aligned in the order they were added.
    row->insertWidget(row->count() - 1, action);
    actions_->show();
}

void AiSuccessCard::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // A live region: the card is announced the moment it appears.
    QAccessibleEvent alert(this, QAccessible::Alert);
    // The event may live on the stack because it is used before this call returns. It is sent on
    // every show event, so hiding and showing the card announces it again.
    QAccessible::updateAccessibility(&alert);
}

// The spec is moved into spec_ first, so the body must read spec_ and not the emptied parameter.
// State is not read here: a dialog built without create() needs a refresh() call.
AiConfirmDialog::AiConfirmDialog(Spec spec, QWidget* parent) : QDialog(parent), spec_(std::move(spec))
{
    setObjectName(spec_.objectName);
    setWindowTitle(spec_.title);
    setAccessibleName(spec_.title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    const ScrollBody scroll = makeScrollBody(this);
    content_ = scroll.layout;
    content_->setContentsMargins(0, 0, 8, 0);
    scroll_ = scroll.area;
    layout->addWidget(aiui::bold(QStringLiteral("ai-confirm-title"), this, spec_.title, 1.15));
    layout->addWidget(scroll.area, 1);
    // The problem line sits outside the scroll area, so it stays in view however far the content
    // is scrolled.
    problem_ = aiui::error(QStringLiteral("ai-confirm-problem"), this);
    layout->addWidget(problem_);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    cancel_ = aiui::button(QStringLiteral("ai-confirm-cancel"), QStringLiteral("取消"), this);
    confirm_ = aiui::button(spec_.confirmName, spec_.confirmText, this);
    // The kit's one rule for a dialog's buttons: a text "取消" beside the filled confirmation.
    theme::setButtonKind(cancel_, theme::ButtonKind::Text);
    theme::setButtonKind(confirm_, theme::ButtonKind::Filled);
    confirm_->setProperty("compact", true);
    actions->addWidget(cancel_);
    actions->addWidget(confirm_);
    layout->addLayout(actions);
    connect(cancel_, &QPushButton::clicked, this, &AiConfirmDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, [this] { startDetached(run(this), "Assistant confirmation"); });
}

AiConfirmDialog* AiConfirmDialog::create(Spec spec, QWidget* parent,
                                         const std::function<void(QVBoxLayout*, QWidget*)>& fill,
                                         std::initializer_list<QObject*> watched)
{
    auto* dialog = new AiConfirmDialog(std::move(spec), parent);
    fill(dialog->contentLayout(), dialog);
    dialog->contentLayout()->addStretch(1);
    // The content's controls come before the buttons when tabbing, as in the editors.
    QWidget* last = dialog;
    // The focus chain is a ring, so the walk stops when it returns to the dialog. The constructor
    // made the buttons before fill ran, so any controls from fill come after them and the last one
    // is found here.
    for (QWidget* widget = dialog->nextInFocusChain(); widget && widget != dialog; widget = widget->nextInFocusChain())
        last = widget;
    // If a button is still last, fill added nothing behind them and the order is already right.
    // Linking the button to itself would be pointless.
    if (last != dialog->cancel_ && last != dialog->confirm_) {
        QWidget::setTabOrder(last, dialog->cancel_);
        QWidget::setTabOrder(dialog->cancel_, dialog->confirm_);
    }
    for (QObject* source : watched)
        dialog->watch(source);
    // This must follow fill, because onRefresh may touch controls that fill has just created.
    dialog->refresh();
    return dialog;
}

void AiConfirmDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // 520 of content where the window allows it, as tall as the content; never larger than the
    // window.
    const int width = fittedWidth(this, 560);
    QWidget* body = static_cast<QScrollArea*>(scroll_)->widget();
    const int inner = width - layout()->contentsMargins().left() - layout()->contentsMargins().right();
    const int contentHeight = body->hasHeightForWidth() ? body->heightForWidth(inner) : body->sizeHint().height();
    // What the layout needs besides the scroll area: title, problem line, buttons, margins and
    // spacing. With hints of 300 and 200 this is 100; content of 350 then asks for 100 + 350 + 16
    // = 466, capped by what the window allows.
    const int chrome = layout()->sizeHint().height() - scroll_->sizeHint().height();
    const int wanted = chrome + contentHeight + 16;
    resize(width, std::min(wanted, fittedHeight(this, wanted)));
    centreOnWindow(this);
}

void AiConfirmDialog::watch(QObject* source)
{
    // The source is known only as a QObject, so the connection is made by name and checked at run
    // time. Renaming changed() or refresh() would still compile but break the updates.
    if (source)
        connect(source, SIGNAL(changed()), this, SLOT(refresh()));
}

void AiConfirmDialog::refresh()
{
    // Callbacks left empty have a neutral meaning: not busy, no problem, confirming allowed.
    const bool busy = running_ || (spec_.busy && spec_.busy());
    std::optional<QString> problem = spec_.problem ? spec_.problem() : std::nullopt;
    problem_->setVisible(problem.has_value());
    problem_->setText(problem.value_or(QString()));
    cancel_->setEnabled(!busy);
    aiui::setText(confirm_, busy ? spec_.busyText : spec_.confirmText);
    confirm_->setEnabled(!busy && (!spec_.canConfirm || spec_.canConfirm()));
    if (spec_.onRefresh)
        spec_.onRefresh();
}

QCoro::Task<> AiConfirmDialog::run(QPointer<AiConfirmDialog> self)
{
    // Stops a second start while a write runs, and does nothing when the spec has no commit.
    if (self->running_ || !self->spec_.commit)
        co_return;
    self->running_ = true;
    // Shows the busy text and disables the buttons before commit() is called, without waiting for
    // a controller's signal.
    self->refresh();
    auto committing = self->spec_.commit();
    const bool done = co_await committing;
    // The dialog can be destroyed while the write runs; no member may be touched before this
    // check.
    if (!self)
        co_return;
    // Cleared before refresh() below, which would otherwise keep the buttons disabled after a
    // failed write. On failure the dialog stays open with the problem read again.
    self->running_ = false;
    if (done) {
        self->accept();
        co_return;
    }
    self->refresh();
}

void AiConfirmDialog::reject()
{
    // Uses the same condition as refresh(), so closing is refused exactly while the cancel button
    // is meant to be disabled.
    if (running_ || (spec_.busy && spec_.busy()))
        return;
    QDialog::reject();
}

bool AiConfirmDialog::focusNextPrevChild(bool next)
{
    // A button disabled while the confirmation runs keeps the focus.
    return focusorder::keepsDisabledFocus(this) || QDialog::focusNextPrevChild(next);
}

void AiConfirmDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape is consumed here while busy, before QDialog would turn it into reject().
    if (event->key() == Qt::Key_Escape && (running_ || (spec_.busy && spec_.busy()))) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace velorin
