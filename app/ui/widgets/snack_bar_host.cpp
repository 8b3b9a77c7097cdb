/*
 * Shows one sentence at a time near the bottom of a parent widget and takes it away after a while.
 * showOn() finds or makes the host, showMessage() fills and places the bar and starts the timer,
 * and the timer ends in dismiss(). The label's text is the state: the bar counts as showing while
 * that text is not empty.
 */
#include "ui/widgets/snack_bar_host.h"

#include "ui/look/theme.h"
#include "platform/timer_source.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

namespace velorin {

namespace {

constexpr int kMaxBarWidth = 560;
constexpr int kBottomGap = 24;
constexpr int kSideGap = 16;

} // namespace

SnackBarHost::SnackBarHost(QWidget* parent, TimerSource* timers)
    : QWidget(parent), timers_(timers ? timers : &TimerSource::system()), bar_(new QFrame(this)),
      text_(new QLabel(bar_))
{
    setObjectName(QStringLiteral("snack-bar-host"));
    // The bar holds no action, so clicks go to the page below it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    bar_->setObjectName(QStringLiteral("snack-bar"));
    theme::setPanelKind(bar_, theme::PanelKind::SnackBar);
    auto* layout = new QHBoxLayout(bar_);
    layout->setContentsMargins(16, 12, 16, 12);
    text_->setObjectName(QStringLiteral("snack-bar-text"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    layout->addWidget(text_);
    bar_->hide();
    QWidget::hide();
    // A child gets no event when its parent is resized, so the host listens to the parent to stay
    // centred at the bottom.
    if (parent)
        parent->installEventFilter(this);
}

SnackBarHost::~SnackBarHost() = default;

void SnackBarHost::setTimerSource(TimerSource& timers)
{
    timers_ = &timers;
}

void SnackBarHost::showMessage(const QString& sentence)
{
    // The previous message's timer goes first, so it cannot cut the new message short.
    timer_.reset();
    if (sentence.isEmpty()) {
        dismiss();
        return;
    }
    text_->setText(sentence);
    bar_->setAccessibleName(sentence);
    bar_->show();
    QWidget::show();
    raise();
    place();
    // If the host is gone when the timer fires, the callback does nothing.
    QPointer<SnackBarHost> self(this);
    timer_ = timers_->start(kDuration, false, [self] {
        if (self)
            self->dismiss();
    });
    Q_EMIT messageChanged(sentence);
}

void SnackBarHost::dismiss()
{
    timer_.reset();
    // Read before the text is cleared: a second dismiss() finds it empty and emits nothing.
    const bool wasShowing = !text_->text().isEmpty();
    text_->clear();
    bar_->hide();
    QWidget::hide();
    if (wasShowing)
        Q_EMIT messageChanged(QString());
}

QString SnackBarHost::message() const { return text_->text(); }

bool SnackBarHost::isShowing() const { return !text_->text().isEmpty(); }

SnackBarHost* SnackBarHost::of(const QWidget* widget)
{
    for (const QWidget* current = widget; current; current = current->parentWidget()) {
        if (auto* host = current->findChild<SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly))
            return host;
        // The search ends at the widget's own window, so a dialog does not use the host of the
        // window behind it.
        if (current->isWindow())
            break;
    }
    return nullptr;
}

void SnackBarHost::showOn(QWidget* widget, const QString& sentence)
{
    if (!widget)
        return;
    SnackBarHost* host = of(widget);
    // The window owns the new host as a direct child, where of() finds it next time.
    if (!host)
        host = new SnackBarHost(widget->window());
    host->showMessage(sentence);
}

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        place();
    return QWidget::eventFilter(watched, event);
}

void SnackBarHost::place()
{
    auto* owner = parentWidget();
    if (!owner)
        return;
    // An owner 390 wide gives a bar of 358; one 1000 wide gives 560.
    const int width = std::min(kMaxBarWidth, std::max(0, owner->width() - 2 * kSideGap));
    // The 32 is the bar layout's left and right margins, 16 each.
    text_->setMaximumWidth(width - 32);
    // Wrapped text grows taller as the bar narrows, so the height is asked for at this width; the
    // size hint serves when the layout gives none.
    const int height = bar_->layout()->heightForWidth(width) > 0 ? bar_->layout()->heightForWidth(width)
                                                                  : bar_->sizeHint().height();
    bar_->setGeometry(0, 0, width, height);
    // In an owner of 1000 by 700, a bar of 560 by 44 stands at (220, 632).
    setGeometry((owner->width() - width) / 2, owner->height() - height - kBottomGap, width, height);
    raise();
}

} // namespace velorin
