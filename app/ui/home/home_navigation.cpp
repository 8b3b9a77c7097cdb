/*
 * Draws the home screen's two navigation forms, a sidebar column and a bottom bar, from the one
 * list in homeSections. Each creates a HomeNavButton per section and turns its click into
 * navigate(index); the click itself does not change the selection, which moves only when
 * setSection is called. The buttons paint themselves and cache their text measure for size hints.
 * The sidebar also fits itself to its height: on each resize it works out what its column would
 * need and hides optional parts, group by group, until the rest fits.
 */
#include "ui/home/home_navigation.h"

#include "ui/look/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/wrap_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr int kRowHeight = 44;
constexpr int kRowIcon = 22;
constexpr int kDestinationIcon = 24;
constexpr int kSidebarPadding = 16;

// The text cut to at most `lines` lines of that width, the last one ending in an ellipsis when
// something was left out.
QString elideToLines(const QString& text, const QFont& font, int width, int lines)
{
    // QTextLayout finds the same breaks a wrapped label would. With two lines allowed and text for
    // three, the result is the first line, a line separator, and everything from the second line
    // on cut to the width with an ellipsis.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QString result;
    for (int line = 0; line < lines; ++line) {
        QTextLine textLine = layout.createLine();
        // The text ran out before the allowed lines did; for an empty label the result stays empty
        // or gains nothing.
        if (!textLine.isValid())
            break;
        textLine.setLineWidth(width);
        const QString part = text.mid(textLine.textStart(), textLine.textLength());
        if (line == lines - 1 && textLine.textStart() + textLine.textLength() < text.size()) {
            result += QFontMetrics(font).elidedText(text.mid(textLine.textStart()), Qt::ElideRight, width);
            break;
        }
        result += part;
        // The separator fixes the break where it was measured, and is left out after the final
        // piece so that no blank line follows.
        if (line < lines - 1 && textLine.textStart() + textLine.textLength() < text.size())
            result += QChar::LineSeparator;
    }
    layout.endLayout();
    return result;
}

QLabel* textLabel(const QString& text, theme::TextRole role, QWidget* parent)
{
    auto* label = new WrapLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    theme::setTextRole(label, role);
    return label;
}

// The shared fonts of the theme (made once per font setting), never a font per paint or size hint.
const QFont& productFont() { return theme::sizedFont(theme::kTitleLarge, QFont::Bold); }
const QFont& rowFont(bool selected = false)
{
    return theme::sizedFont(theme::kBodyLarge - 1, selected ? QFont::Bold : QFont::Normal);
}
const QFont& destinationFont(bool selected = false)
{
    return theme::sizedFont(12, selected ? QFont::Bold : QFont::Normal);
}

// The leaf and the product name.
class ProductLine : public QWidget {
public:
    explicit ProductLine(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("home-product"));
        setAccessibleName(QStringLiteral("Velorin"));
        setFixedHeight(theme::scaled(36));
    }

    // The width the leaf and the whole name take.
    int neededWidth() const { return 44 + QFontMetrics(productFont()).horizontalAdvance(QStringLiteral("Velorin")) + 2; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The patch is 32 pixels square and starts at y 2, so the 20-pixel leaf is centred at x 6
        // and y 2 + 6 = 8. The name starts at 44, 12 pixels after the patch, which neededWidth
        // counts as well.
        const QRectF patch(0, 2, 32, 32);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::kPrimary);
        painter.drawRoundedRect(patch, 10, 10);
        painter.drawPixmap(QPointF(6, 8), icons::pixmap(QStringLiteral("eco"), 20, theme::kOnPrimary, devicePixelRatioF()));
        painter.setFont(productFont());
        painter.setPen(theme::kOnSurface);
        painter.drawText(QRect(44, 0, width() - 44, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Velorin"));
    }
};

} // namespace

// Each index must equal the entry's position in the list: clicks send section.index, while
// setSection compares its argument with the position in entries_. The list is built on first use
// and shared by both bars.
const QList<HomeSection>& homeSections()
{
    static const QList<HomeSection> sections{
        {0, "today", QStringLiteral("今日"), QStringLiteral("light_mode")},
        {1, "tasks", QStringLiteral("任务"), QStringLiteral("checklist")},
        {2, "courses", QStringLiteral("课程"), QStringLiteral("school")},
        {3, "review", QStringLiteral("复习"), QStringLiteral("menu_book")},
        {4, "ai", QStringLiteral("AI"), QStringLiteral("star_shine")},
    };
    return sections;
}

// ---- entry ----

HomeNavButton::HomeNavButton(const HomeSection& section, Form form, QWidget* parent)
    : QAbstractButton(parent), iconName_(section.iconName), form_(form)
{
    setText(section.label);
    setAccessibleName(section.label);
    // Not checkable, so a click cannot mark the entry by itself; the look follows setSelected
    // alone. With TabFocus a mouse click does not take the focus, so the focus ring appears for
    // keyboard users.
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HomeNavButton::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    // Screen readers hear which section is shown.
    setAccessibleDescription(selected ? QStringLiteral("当前页面") : QString());
    update();
}

// Returns a width for a row but a height for a destination, the one dimension that each form's
// size hint takes from the text. The cached value is dropped when the text or the font differs, so
// a new theme font is measured again.
int HomeNavButton::measure(const QFont& font) const
{
    if (measured_ < 0 || measuredText_ != text() || measuredFont_ != font) {
        measuredFont_ = font;
        measuredText_ = text();
        measured_ = form_ == Form::Row ? QFontMetrics(font).horizontalAdvance(measuredText_)
                                       : QFontMetrics(font).height();
    }
    return measured_;
}

QSize HomeNavButton::sizeHint() const
{
    // The text starts at 12 + 22 + 12 = 46 pixels, and 48 leaves 2 to spare. A long label or large
    // font makes the hint exceed the normal column width, which the sidebar's constructor uses to
    // widen itself.
    if (form_ == Form::Row)
        return QSize(std::max(HomeSidebar::kWidth - 2 * kSidebarPadding, 48 + measure(rowFont())),
                     theme::scaled(kRowHeight));
    // The parts follow the painted order of pill, gap and label: with a label 16 pixels high the
    // entry is 12 + 32 + 4 + 16 + 8 = 72 high.
    return QSize(64, 12 + 32 + 4 + measure(destinationFont()) + 8);
}

QSize HomeNavButton::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // Only the width may shrink; the height stays at the hint so that the label is not cut.
    return QSize(form_ == Form::Row ? 120 : 48, hint.height());
}

void HomeNavButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal ratio = devicePixelRatioF();
    // isDown also lights the entry while it is held down with the Space key, when the mouse may be
    // elsewhere.
    const bool hover = underMouse() || isDown();
    const QColor content = selected_ ? theme::kOnSecondaryContainer : theme::kOnSurfaceVariant;

    if (form_ == Form::Row) {
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (selected_ || hover) {
            QPainterPath path;
            path.addRoundedRect(box, theme::kCornerRadius, theme::kCornerRadius);
            painter.fillPath(path, selected_ ? theme::kSecondaryContainer : theme::withAlpha(theme::kPrimary, 16));
        }
        // The ring's path lies 1.5 pixels inside the widget and its pen reaches 1 pixel outwards,
        // so the stroke is not clipped at the edge.
        if (hasFocus()) {
            painter.setPen(QPen(theme::kPrimary, 2));
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), theme::kCornerRadius, theme::kCornerRadius);
        }
        painter.drawPixmap(QPointF(12, (height() - kRowIcon) / 2.0),
                           icons::pixmap(iconName_, kRowIcon, selected_ ? theme::kPrimary : content, ratio));
        painter.setFont(rowFont(selected_));
        painter.setPen(content);
        painter.drawText(QRect(12 + kRowIcon + 12, 0, width() - 48, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
        return;
    }

    // A pill behind the icon, the label under it.
    const QRectF pill((width() - 56) / 2.0, 10, 56, 32);
    // A focused entry gets the pill even when it is neither selected nor hovered, because the ring
    // is drawn as the pill's outline.
    if (selected_ || hover || hasFocus()) {
        painter.setPen(hasFocus() ? QPen(theme::kPrimary, 2) : Qt::NoPen);
        painter.setBrush(selected_ ? theme::kSecondaryContainer : theme::withAlpha(theme::kPrimary, 16));
        painter.drawRoundedRect(pill, 16, 16);
    }
    painter.drawPixmap(QPointF(pill.center().x() - kDestinationIcon / 2.0, pill.center().y() - kDestinationIcon / 2.0),
                       icons::pixmap(iconName_, kDestinationIcon, selected_ ? theme::kPrimary : content, ratio));
    const QFont& label = destinationFont(selected_);
    painter.setFont(label);
    painter.setPen(selected_ ? theme::kOnSurface : theme::kOnSurfaceVariant);
    // The pill ends at 10 + 32 = 42, so the label starts at 46 whatever the font size.
    painter.drawText(QRect(0, int(pill.bottom()) + 4, width(), QFontMetrics(label).height()), Qt::AlignCenter, text());
}

bool HomeNavButton::event(QEvent* event)
{
    // The painting depends on underMouse, so entering and leaving each need a repaint.
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave)
        update();
    return QAbstractButton::event(event);
}

void HomeNavButton::keyPressEvent(QKeyEvent* event)
{
    // Enter chooses the entry as Space does (a plain button answers Space only).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && isEnabled()) {
        // The keypad's Enter arrives with KeypadModifier set, which is why that one modifier is
        // masked out; combinations such as Ctrl+Enter go to the base class.
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// ---- sidebar ----

HomeSidebar::HomeSidebar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("home-sidebar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kSidebarPadding, 24, kSidebarPadding, 20);
    layout->setSpacing(4);

    auto* product = new ProductLine(this);
    layout->addWidget(product);
    layout->addSpacing(6);
    auto* tagline = textLabel(QStringLiteral("给忙碌的大学生活，留一点从容"), theme::TextRole::Hint, this);
    tagline->setObjectName(QStringLiteral("home-tagline"));
    layout->addWidget(tagline);
    tagline_ = tagline;
    layout->addSpacing(20);
    auto* caption = textLabel(QStringLiteral("我的空间"), theme::TextRole::Hint, this);
    caption->setObjectName(QStringLiteral("home-sidebar-caption"));
    layout->addWidget(caption);
    caption_ = caption;
    layout->addSpacing(4);

    int width = kWidth - 2 * kSidebarPadding;
    // The column takes the widest of its normal width, the product line and the row hints, and the
    // padding is added back at the end. The width is fixed here, so setSpaceLabel and neededHeight
    // can rely on it.
    width = std::max(width, product->neededWidth());
    for (const HomeSection& section : homeSections()) {
        auto* entry = new HomeNavButton(section, HomeNavButton::Form::Row, this);
        entry->setObjectName(QStringLiteral("sidebar-") + QLatin1String(section.key));
        const int index = section.index;
        connect(entry, &QAbstractButton::clicked, this, [this, index] { Q_EMIT navigate(index); });
        layout->addWidget(entry);
        entries_.append(entry);
        width = std::max(width, entry->sizeHint().width());
    }
    // A large desktop font widens the column so that the name and every entry show whole.
    setFixedWidth(width + 2 * kSidebarPadding);
    // Takes up the spare height, which keeps the entries at the top and the card and storage notes
    // at the bottom.
    layout->addStretch(1);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("home-sidebar-card"));
    theme::setPanelKind(card, theme::PanelKind::Card);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(14, 12, 14, 12);
    cardLayout->setSpacing(4);
    auto* motto = textLabel(QStringLiteral("一次，做好一件事。"), theme::TextRole::Subtitle, card);
    cardLayout->addWidget(motto);
    cardLayout->addWidget(textLabel(QStringLiteral("再小的一步，也是在向前。"), theme::TextRole::Hint, card));
    layout->addWidget(card);
    // The whole card is kept as the part that yields, so its frame goes together with both
    // sentences.
    motto_ = card;
    layout->addSpacing(12);

    spaceLabel_ = new QLabel(this);
    spaceLabel_->setObjectName(QStringLiteral("home-sidebar-space"));
    spaceLabel_->setTextFormat(Qt::PlainText);
    theme::setTextRole(spaceLabel_, theme::TextRole::Hint);
    layout->addWidget(spaceLabel_);

    auto* local = new QWidget(this);
    auto* localRow = new QHBoxLayout(local);
    localRow->setContentsMargins(0, 2, 0, 0);
    localRow->setSpacing(6);
    auto* lock = new QLabel(local);
    lock->setPixmap(icons::pixmap(QStringLiteral("lock"), 16, theme::kHint, devicePixelRatioF()));
    lock->setFixedSize(16, 16);
    localRow->addWidget(lock);
    auto* localText = textLabel(QStringLiteral("数据保存在这台设备"), theme::TextRole::Hint, local);
    localText->setObjectName(QStringLiteral("home-sidebar-local"));
    localRow->addWidget(localText, 1);
    layout->addWidget(local);
    local_ = local;
}

void HomeSidebar::setSection(int index)
{
    // An index that matches no entry leaves every entry unselected.
    for (int i = 0; i < entries_.size(); ++i)
        entries_[i]->setSelected(i == index);
}

void HomeSidebar::setSpaceLabel(const QString& label)
{
    // The visible text may be cut to two lines, so the tooltip and the accessible name carry it
    // whole.
    spaceLabel_->setToolTip(label);
    spaceLabel_->setAccessibleName(label);
    // The breaks are measured with the pixel size set here rather than the label's current one,
    // against the column's inner width.
    QFont font = spaceLabel_->font();
    font.setPixelSize(theme::scaled(13));
    spaceLabel_->setText(elideToLines(label, font, width() - 2 * kSidebarPadding, 2));
}

QList<QList<QWidget*>> HomeSidebar::yielding() const
{
    // Groups are given up from left to right: the card first, the tagline next, the space label
    // and local note together, the caption last. The product line and the entries are not listed,
    // so they stay.
    return {{motto_}, {tagline_}, {spaceLabel_, local_}, {caption_}};
}

QList<QWidget*> HomeSidebar::allYielding() const
{
    QList<QWidget*> all;
    for (const QList<QWidget*>& part : yielding())
        all += part;
    return all;
}

// Computes the column's height as if the widgets in `left` were hidden and all other yielding ones
// shown, whatever their present state. resizeEvent can thus try out combinations without changing
// any visibility.
int HomeSidebar::neededHeight(const QList<QWidget*>& left) const
{
    // As the column's box layout counts: hidden widgets take nothing, spacers their size, and
    // the spacing comes between two shown items.
    const auto* box = static_cast<const QVBoxLayout*>(layout());
    const QMargins margins = box->contentsMargins();
    const int inner = width() - margins.left() - margins.right();
    int height = margins.top() + margins.bottom();
    bool previous = false;
    for (int i = 0; i < box->count(); ++i) {
        QLayoutItem* item = box->itemAt(i);
        if (QWidget* widget = item->widget()) {
            // A yielding widget hidden by an earlier resize still counts here; skipping it would
            // make the column seem to fit and bring the widget back on the next resize. Only
            // widgets hidden for other reasons are passed over.
            if (widget->isHidden() && !allYielding().contains(widget))
                continue;
            if (left.contains(widget))
                continue;
            // Asked of the widget as the layout's item asks it: the item answers nothing for a
            // widget hidden now.
            int part = widget->hasHeightForWidth()
                           ? widget->heightForWidth(inner)
                           : widget->sizeHint().expandedTo(widget->minimumSizeHint()).height();
            // ProductLine has no size hint of its own; its fixed height is both minimum and
            // maximum, so the clamp supplies it.
            part = std::clamp(part, widget->minimumHeight(), widget->maximumHeight());
            // Two widgets of 40 and 44 pixels with a spacing of 4 need 88; the first shown widget
            // adds no spacing.
            height += (previous ? box->spacing() : 0) + part;
            previous = true;
        } else {
            // Spacers count even when the widget beside them is left out, and the stretch adds 0.
            height += item->sizeHint().height();
        }
    }
    return height;
}

// A minimum height of 0 keeps the column's content from forcing the window taller; resizeEvent
// hides parts instead.
QSize HomeSidebar::minimumSizeHint() const { return {minimumWidth(), 0}; }

// Tests the smallest form, with every yielding part gone, so false means that even the product
// line and entries do not fit.
bool HomeSidebar::fitsHeight(int height) const { return neededHeight(allYielding()) <= height; }

void HomeSidebar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // What gives way when a large desktop font leaves no room for everything in the window's
    // height, rather than be squeezed and cut.
    const QList<QList<QWidget*>> parts = yielding();
    QList<QWidget*> left;
    qsizetype given = 0;
    // Adds one group per round until the rest fits or no group remains. If hiding the card and the
    // tagline is enough, given ends at 2 and the later groups stay shown.
    while (given < parts.size() && neededHeight(left) > height())
        left += parts[given++];
    // Groups before `given` are hidden and the others shown, which also brings parts back when the
    // height grows. Parts already in the right state are not touched, sparing needless layout
    // passes.
    for (qsizetype i = 0; i < parts.size(); ++i)
        for (QWidget* part : parts[i])
            if (part->isHidden() != (i < given))
                part->setVisible(i >= given);
}

void HomeSidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), theme::kSurface);
    // The divider takes the last pixel column, inside the right padding and so clear of the
    // entries.
    painter.fillRect(QRect(width() - 1, 0, 1, height()), theme::kDivider);
}

// ---- bottom bar ----

HomeBottomBar::HomeBottomBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("home-bottom-bar"));
    auto* layout = new QHBoxLayout(this);
    // The top margin of 1 leaves free the pixel row in which paintEvent draws the divider.
    layout->setContentsMargins(4, 1, 4, 4);
    layout->setSpacing(0);
    for (const HomeSection& section : homeSections()) {
        auto* entry = new HomeNavButton(section, HomeNavButton::Form::Destination, this);
        entry->setObjectName(QStringLiteral("bottom-") + QLatin1String(section.key));
        const int index = section.index;
        connect(entry, &QAbstractButton::clicked, this, [this, index] { Q_EMIT navigate(index); });
        // The equal stretch shares the bar's width evenly among the entries, whatever the length
        // of their labels.
        layout->addWidget(entry, 1);
        entries_.append(entry);
    }
}

void HomeBottomBar::setSection(int index)
{
    for (int i = 0; i < entries_.size(); ++i)
        entries_[i]->setSelected(i == index);
}

void HomeBottomBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), theme::kSurface);
    painter.fillRect(QRect(0, 0, width(), 1), theme::kDivider);
}

} // namespace velorin
