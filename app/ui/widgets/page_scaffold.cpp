#include "ui/widgets/page_scaffold.h"

#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/widgets/focus_heading.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/scroll_reveal.h"
#include "ui/widgets/snack_bar_host.h"
#include "ui/widgets/wrap_label.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace velorin {

namespace {

// The page's scrolling column. It tells the window when its column's least width changed, so
// that where a row truly cannot fit (a desktop font far larger than any screen expects), the
// window's least width grows with it instead of cutting it (PageScaffold::leastWidth); only a
// window held smaller by its screen scrolls the page sideways. Its own least size stays Qt's:
// asked of the page beside the home sidebar, the column's would hold the window at the width of
// its wide arrangement.
class ColumnScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    int contentWidth() const
    {
        return widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest && widget()) {
            const int width = contentWidth();
            if (width != contentWidth_) {
                contentWidth_ = width;
                updateGeometry();
            }
        }
        return QScrollArea::event(event);
    }

private:
    int contentWidth_ = -1;
};

} // namespace

// What the page's column lies on, with the side margins. A column at its least width may take
// the right margin, as it always could: only a column that does not fit beside the left one
// makes the page wider.
class PageCanvas final : public QWidget {
public:
    using QWidget::QWidget;

    void setColumn(QWidget* column) { column_ = column; }
    void setSide(int side)
    {
        side_ = side;
        place();
    }

    QSize minimumSizeHint() const override
    {
        QSize least = QWidget::minimumSizeHint();
        if (const QLayout* centring = layout())
            least.rwidth() -= centring->contentsMargins().right();
        return least;
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place();
    }
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            place();
        return QWidget::event(event);
    }

private:
    // The right margin: the whole side unless the column at its least width needs part of it.
    void place()
    {
        QLayout* centring = layout();
        if (!centring || !column_)
            return;
        const QMargins margins = centring->contentsMargins();
        const int least = std::max(column_->minimumSizeHint().width(), column_->minimumWidth());
        const int right = std::clamp(width() - side_ - least, 0, side_);
        if (margins.left() != side_ || margins.right() != right)
            centring->setContentsMargins(side_, margins.top(), right, margins.bottom());
    }

    QWidget* column_ = nullptr;
    int side_ = theme::kNarrowMargin;
};

PageScaffold::PageScaffold(const QString& title, QWidget* parent)
    : QWidget(parent), maxWidth_(theme::kPageMaxWidth)
{
    theme::setPanelKind(this, theme::PanelKind::Page);
    setAttribute(Qt::WA_StyledBackground);
    // The page itself holds the focus when shown, so its shortcuts work at once and no control
    // looks focused before the user moves there.
    setFocusPolicy(Qt::ClickFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    titleBar_ = new QWidget(this);
    titleBar_->setObjectName(QStringLiteral("page-title-bar"));
    auto* bar = new QHBoxLayout(titleBar_);
    bar->setContentsMargins(8, 8, 12, 8);
    bar->setSpacing(4);
    back_ = new IconButton(QStringLiteral("arrow_back"), QStringLiteral("返回"), titleBar_, theme::kOnSurface);
    back_->setObjectName(QStringLiteral("page-back"));
    QPointer<PageScaffold> guarded(this);
    connect(back_, &QToolButton::clicked, this, [guarded] {
        if (!guarded)
            return;
        if (PageStack* stack = PageStack::of(guarded))
            stack->requestBack();
    });
    bar->addWidget(back_);
    // A long title (a course's name) keeps to the bar's one line and ends in "…".
    auto* titleLabel = new WrapLabel(title, titleBar_);
    titleLabel->setElided(true);
    title_ = titleLabel;
    title_->setObjectName(QStringLiteral("page-title"));
    theme::setTextRole(title_, theme::TextRole::Title);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addSpacing(4);
    bar->addWidget(title_, 1);
    titleActions_ = new QHBoxLayout;
    titleActions_->setSpacing(4);
    bar->addLayout(titleActions_);
    outer->addWidget(titleBar_);

    // The message line stays under the title bar, outside the scrolling part, so a refusal is
    // seen wherever the page is scrolled to.
    messageRow_ = new QWidget(this);
    messageCentring_ = new QHBoxLayout(messageRow_);
    messageCentring_->setContentsMargins(theme::kNarrowMargin, 4, theme::kNarrowMargin, 4);
    message_ = new WrapLabel(QString(), messageRow_);
    message_->setObjectName(QStringLiteral("page-message"));
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    theme::setTextRole(message_, theme::TextRole::Error);
    message_->setMaximumWidth(maxWidth_);
    // The line takes the width up to its maximum; the spacers share what is left.
    messageCentring_->addStretch(0);
    messageCentring_->addWidget(message_, 1);
    messageCentring_->addStretch(0);
    messageRow_->hide();
    outer->addWidget(messageRow_);

    scroll_ = new ColumnScrollArea(this);
    scroll_->setObjectName(QStringLiteral("page-scroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The column is laid out to the page's width; a bar shows only where it cannot be (above).
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // No Tab stop of its own: it shows no focus, and the column scrolls to whatever control the
    // focus moves to.
    scroll_->setFocusPolicy(Qt::NoFocus);
    canvas_ = new PageCanvas;
    auto* canvas = canvas_;
    theme::setPanelKind(canvas, theme::PanelKind::Page);
    canvas->setAttribute(Qt::WA_StyledBackground);
    centring_ = new QHBoxLayout(canvas);
    centring_->setContentsMargins(theme::kNarrowMargin, 8, theme::kNarrowMargin, 32);
    column_ = new QWidget(canvas);
    column_->setObjectName(QStringLiteral("page-column"));
    column_->setMaximumWidth(maxWidth_);
    column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    canvas_->setColumn(column_);
    centring_->addStretch(0);
    centring_->addWidget(column_, 1);
    centring_->addStretch(0);
    auto* columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(12);
    columnLayout->addLayout(content_);
    columnLayout->addStretch(1);
    scroll_->setWidget(canvas);
    outer->addWidget(scroll_, 1);
    keepFocusInView(scroll_);

    snack_ = new SnackBarHost(this);
    updateMargins();
}

void PageScaffold::setTitle(const QString& title)
{
    title_->setText(title);
}

QWidget* PageScaffold::entryFocus()
{
    if (QWidget* control = focusorder::firstControl(column_))
        return control;
    // A page without a title to read (a home section beside its entries) keeps it itself.
    if (titleBar_->isHidden() || title_->text().isEmpty())
        return this;
    makeFocusableHeading(title_);
    return title_;
}

QWidget* pageEntryFocus(QWidget* page)
{
    if (!page || focusorder::focusTarget(page) != page)
        return page;
    auto* scaffold = qobject_cast<PageScaffold*>(page);
    if (!scaffold) {
        // A page that wraps its scaffold (a list page with its own timer and rows).
        const auto inner = page->findChildren<PageScaffold*>();
        for (PageScaffold* candidate : inner) {
            if (candidate->isVisibleTo(page)) {
                scaffold = candidate;
                break;
            }
        }
    }
    if (scaffold)
        return scaffold->entryFocus();
    if (QWidget* control = focusorder::firstControl(page))
        return control;
    return page;
}

QString PageScaffold::title() const { return title_->text(); }

void PageScaffold::setBackVisible(bool visible) { back_->setVisible(visible); }

void PageScaffold::setTitleBarVisible(bool visible) { titleBar_->setVisible(visible); }

void PageScaffold::addTitleAction(QWidget* action)
{
    action->setParent(titleBar_);
    titleActions_->addWidget(action);
}

void PageScaffold::setMaxContentWidth(int width)
{
    maxWidth_ = width;
    column_->setMaximumWidth(width);
    message_->setMaximumWidth(width);
}

void PageScaffold::setMessage(const QString& message)
{
    message_->setText(message);
    message_->setAccessibleName(message);
    messageRow_->setVisible(!message.isEmpty());
}

QString PageScaffold::message() const { return message_->text(); }

void PageScaffold::showSnack(const QString& sentence) { snack_->showMessage(sentence); }

void PageScaffold::setTimerSource(TimerSource& timers) { snack_->setTimerSource(timers); }

void PageScaffold::addWidget(QWidget* widget, int stretch, Qt::Alignment alignment)
{
    content_->addWidget(widget, stretch, alignment);
}

void PageScaffold::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QWidget* focused = QApplication::focusWidget();
    // Before its window is active, the control that will have the focus when it is.
    if (!focused || focused->window() != window())
        focused = window()->focusWidget();
    if (focused && (focused == this || isAncestorOf(focused)))
        return;
    // A shown control elsewhere in the window keeps the focus: the section entry that chose
    // this page, for one.
    if (focused && focused->window() == window() && focused->isVisible() && (focused->focusPolicy() & Qt::TabFocus))
        return;
    setFocus(Qt::OtherFocusReason);
}

void PageScaffold::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateMargins();
}

void PageScaffold::setWideMargins(std::optional<bool> wide)
{
    if (wideMargins_ == wide)
        return;
    wideMargins_ = wide;
    updateMargins();
}

int PageScaffold::leastWidth() const
{
    return static_cast<const ColumnScrollArea*>(scroll_)->contentWidth();
}

void PageScaffold::updateMargins()
{
    const bool wide = width() >= theme::kWideWidth;
    const int side = wideMargins_.value_or(wide) ? theme::kWideMargin : theme::kNarrowMargin;
    canvas_->setSide(side);
    messageCentring_->setContentsMargins(side, 4, side, 4);
    if (wide != wide_) {
        wide_ = wide;
        Q_EMIT widthClassChanged(wide);
    }
}

} // namespace velorin
