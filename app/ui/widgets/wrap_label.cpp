/*
 * Lays out plain text with QTextLayout so that it can break inside words, and builds on that a
 * label with its own painting, selection, keys and copy menu. Measures keeps the layouts of one
 * text, font and alignment; size hints, painting and hit testing of the label read from it, so a
 * position found under the mouse belongs to the lines on screen. The overrides first ask
 * ownLayout() or selecting() and otherwise pass to QLabel. A selection is a pair of text positions
 * that counts only while the text it was made in is still shown.
 */
#include "ui/widgets/wrap_label.h"

#include "platform/detached.h"
#include "ui/widgets/menu_dialog.h"
#include "ui/widgets/open_dialog.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <optional>

namespace velorin {

namespace wraptext {

namespace {

// Vertical flags are left out: the layouts start at y = 0, and whoever paints them moves them
// down.
constexpr Qt::Alignment kHorizontal = Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify;

// Line breaks of the text as the layout engine knows them (one character for one, so positions
// in the layout are positions in the text).
QString withLineSeparators(const QString& text)
{
    QString result = text;
    result.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return result;
}

// Widths whose layouts a text keeps: a box layout asks for a few (its own width, a size hint's,
// a narrower pass) and then paints at one of them.
constexpr std::size_t kKeptWidths = 4;

// Alignments under which a line starts at its left edge whatever its width, so that a layout of
// wider lines draws the same.
bool startsLeft(Qt::Alignment alignment)
{
    return !(alignment & (Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify));
}

// Lines of the layout of that width (none: only the text's own line breaks), one below the
// other from y = 0.
void placeLines(QTextLayout& layout, std::optional<int> width)
{
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        // The width decides which text the line takes, so it is set before the height is read.
        // Without a width, 1e6 is more than a line of text fills; a width of zero or less is
        // raised to 1.
        line.setLineWidth(width ? std::max(1, *width) : 1e6);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

// The layout returned has no lines yet: placeLines must run before it is measured or drawn.
std::unique_ptr<QTextLayout> prepared(const QString& text, const QFont& font, QTextOption::WrapMode wrap,
                                      Qt::Alignment alignment)
{
    auto layout = std::make_unique<QTextLayout>(withLineSeparators(text), font);
    QTextOption option(alignment & kHorizontal);
    option.setWrapMode(wrap);
    layout->setTextOption(option);
    // The glyphs stay with the layout, so that drawing it shapes nothing again.
    layout->setCacheEnabled(true);
    return layout;
}

int heightOf(const QTextLayout& layout)
{
    // Rounded up, 40.2 to 41, so that the last line is not cut by a fraction of a pixel.
    return int(std::ceil(layout.boundingRect().height()));
}

int widestLine(const QTextLayout& layout)
{
    qreal widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    return int(std::ceil(widest));
}

} // namespace

std::unique_ptr<QTextLayout> layOut(const QString& text, const QFont& font, int width, Qt::Alignment alignment)
{
    auto layout = prepared(text, font, QTextOption::WrapAtWordBoundaryOrAnywhere, alignment);
    placeLines(*layout, width);
    return layout;
}

int height(const QString& text, const QFont& font, int width)
{
    // A QTextLayout of empty text still has one line, so its height cannot be used here.
    if (text.isEmpty())
        return 0;
    return heightOf(*layOut(text, font, width, Qt::AlignLeft));
}

int naturalWidth(const QString& text, const QFont& font)
{
    auto layout = prepared(text, font, QTextOption::ManualWrap, Qt::AlignLeft);
    placeLines(*layout, std::nullopt);
    return widestLine(*layout);
}

int fewWidth(const QFont& font)
{
    // One table for all callers: a font is measured at its first request and read from here
    // afterwards.
    static QHash<QFont, int> widths;
    const auto known = widths.constFind(font);
    if (known != widths.constEnd())
        return *known;
    const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("汉字…"));
    widths.insert(font, width);
    return width;
}

Measures::Measures() = default;
Measures::~Measures() = default;

void Measures::keep(const QString& text, const QFont& font, Qt::Alignment alignment) const
{
    // Masked before comparing, so a label going from top to centred keeps its layouts. The public
    // questions all come through here first, because natural() and at() read the stored text, font
    // and alignment.
    alignment &= kHorizontal;
    if (valid_ && text_ == text && font_ == font && alignment_ == alignment)
        return;
    text_ = text;
    font_ = font;
    alignment_ = alignment;
    valid_ = true;
    // The null layout makes natural() measure again. Handles given out share ownership, so
    // dropping the layouts here does not end them.
    natural_ = Laid();
    widths_.clear();
}

const Measures::Laid& Measures::natural() const
{
    if (!natural_.layout) {
        // Laid out with the real alignment, not just for measuring: at() gives this same layout
        // out for painting.
        std::unique_ptr<QTextLayout> layout = prepared(text_, font_, QTextOption::ManualWrap, alignment_);
        placeLines(*layout, std::nullopt);
        ++shaped_;
        natural_.width = widestLine(*layout);
        natural_.height = text_.isEmpty() ? 0 : heightOf(*layout);
        natural_.layout = std::move(layout);
    }
    return natural_;
}

const Measures::Laid& Measures::at(int width) const
{
    // Where nothing wraps, the lines are the natural ones; they start at the left edge as they
    // would in a line of that width.
    if (startsLeft(alignment_) && width >= natural().width)
        return natural_;
    // A counter of requests that shows which width was used longest ago. After widths 100, 200,
    // 300 and 400 (used 1 to 4), asking for 100 again sets its mark to 5, and a request for 250
    // then replaces 200, whose mark 2 is the lowest.
    ++clock_;
    for (Laid& laid : widths_) {
        if (laid.width == width) {
            laid.used = clock_;
            return laid;
        }
    }
    Laid* slot = nullptr;
    if (widths_.size() < kKeptWidths) {
        slot = &widths_.emplace_back();
    } else {
        slot = &*std::min_element(widths_.begin(), widths_.end(),
                                  [](const Laid& a, const Laid& b) { return a.used < b.used; });
    }
    slot->width = width;
    slot->used = clock_;
    std::unique_ptr<QTextLayout> layout = prepared(text_, font_, QTextOption::WrapAtWordBoundaryOrAnywhere, alignment_);
    placeLines(*layout, width);
    ++shaped_;
    slot->height = text_.isEmpty() ? 0 : heightOf(*layout);
    // A handle given out earlier keeps the layout it names.
    slot->layout = std::move(layout);
    // The reference holds only until the next at() or keep(), since a new entry can move the
    // vector and a full one is overwritten. The callers therefore take the height or the shared
    // layout out at once.
    return *slot;
}

int Measures::naturalWidth(const QString& text, const QFont& font, Qt::Alignment alignment) const
{
    keep(text, font, alignment);
    return natural().width;
}

int Measures::height(const QString& text, const QFont& font, int width, Qt::Alignment alignment) const
{
    keep(text, font, alignment);
    return at(width).height;
}

std::shared_ptr<const QTextLayout> Measures::layout(const QString& text, const QFont& font, int width,
                                                    Qt::Alignment alignment) const
{
    keep(text, font, alignment);
    return at(width).layout;
}

QString withBreakHints(const QString& text)
{
    // Sixteen characters of Latin text are narrower than the narrowest column of a page.
    constexpr qsizetype kLongestRun = 16;
    constexpr QChar kHint(0x200B);
    // Finds where a line may break anyway; the count below starts anew at each such place, so only
    // an unbroken stretch longer than sixteen gets hints.
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    QString result;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype to = breaks.toNextBoundary();
        // The finder answers -1 when no boundary is left; taking the rest of the text ends the
        // loop.
        if (to < 0)
            to = text.size();
        qsizetype run = 0;
        for (qsizetype i = from; i < to; ++i) {
            const QChar c = text.at(i);
            // Forty unbroken letters become pieces of 16, 16 and 8. The test is "at least",
            // because the hint waits while the next unit is the second half of a surrogate pair or
            // a combining mark, which must stay with what precedes it.
            if (run >= kLongestRun && !c.isLowSurrogate() && !c.isMark()) {
                result += kHint;
                run = 0;
            }
            result += c;
            ++run;
        }
        from = to;
    }
    return result;
}

QString withoutBreakHints(const QString& text)
{
    QString result = text;
    result.remove(QChar(0x200B));
    return result;
}

// Returns at once; the choice arrives later through the accepted signal. A menu dismissed without
// a choice runs neither function.
void openCopyMenu(QWidget* owner, const QPoint& at, bool canCopy, std::function<void()> copy,
                  std::function<void()> selectAll)
{
    const QString copyKey = QStringLiteral("text-menu-copy");
    auto* menu = new MenuDialog(QStringLiteral("文字操作"),
                                {{QStringLiteral("复制"), copyKey}, {QStringLiteral("全选"), QStringLiteral("text-menu-all")}},
                                owner);
    menu->setObjectName(QStringLiteral("text-menu"));
    menu->entry(copyKey)->setEnabled(canCopy);
    menu->setAnchorPoint(at);
    // Delivered only while the owner lives: the menu closes with it.
    QObject::connect(menu, &QDialog::accepted, owner, [menu, copyKey, copy = std::move(copy),
                                                       selectAll = std::move(selectAll)] {
        if (menu->chosen() == copyKey)
            copy();
        else
            selectAll();
    });
    // The lambda captures nothing and takes the task as a parameter: parameters live in the
    // coroutine's frame, while captures would be gone with the temporary lambda at its first
    // suspension.
    startDetached([](QCoro::Task<int> answer) -> QCoro::Task<> { co_await std::move(answer); }(openDialog(menu)),
                  "Showing a text menu");
}

} // namespace wraptext

namespace {

// Without this, the natural width of an elided text would be that of its longest line: for "ab", a
// line break and "cd", two characters instead of five.
QString oneLine(const QString& text)
{
    QString result = text;
    result.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return result;
}

constexpr Qt::TextInteractionFlags kSelecting = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;

} // namespace

WrapLabel::WrapLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    // Plain format and word wrap are what ownLayout() looks for, so a new label starts with the
    // layout of this class.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(text);
}

WrapLabel::~WrapLabel() = default;

void WrapLabel::setElided(bool elided)
{
    if (elided_ == elided)
        return;
    elided_ = elided;
    // Eliding changes the hints and whether height depends on width, so the layout has to ask
    // again; elided_ is set before, as all three calls lead to code that reads it.
    updateGeometry();
    updateElidedTooltip();
    update();
}

bool WrapLabel::ownLayout() const
{
    // Text left on Qt::AutoText counts as QLabel's, even when it holds no markup: only an explicit
    // PlainText passes.
    return textFormat() == Qt::PlainText && !(textInteractionFlags() & Qt::TextEditable) && (wordWrap() || elided_) &&
           pixmap().isNull();
}

bool WrapLabel::selecting() const
{
    // Elided text is out because positionAt works on the wrapped lines, which are not what is
    // drawn then.
    return ownLayout() && !elided_ && (textInteractionFlags() & kSelecting);
}

QMargins WrapLabel::textMargins() const
{
    // The hints add this space, and heightForWidth and painting take it off; all must use the same
    // sum, or the lines would wrap differently from how they were measured.
    const int around = frameWidth() + margin();
    return contentsMargins() + QMargins(around, around, around, around);
}

QSize WrapLabel::sizeHint() const
{
    if (!ownLayout())
        return QLabel::sizeHint();
    const QMargins space = textMargins();
    const QFontMetrics metrics(font());
    const int natural = measures_.naturalWidth(elided_ ? oneLine(text()) : text(), font(), alignment());
    if (elided_)
        return QSize(natural + space.left() + space.right(), metrics.height() + space.top() + space.bottom());
    // A paragraph prefers a readable measure; the layout gives it more or less.
    const int width = std::min(natural, metrics.averageCharWidth() * 60) + space.left() + space.right();
    return QSize(width, heightForWidth(width));
}

QSize WrapLabel::minimumSizeHint() const
{
    if (!ownLayout())
        return QLabel::minimumSizeHint();
    const QMargins space = textMargins();
    const QFontMetrics metrics(font());
    const int few = wraptext::fewWidth(font());
    const int natural = measures_.naturalWidth(elided_ ? oneLine(text()) : text(), font(), alignment());
    // The smaller of the two, so a one-character label is not held wider than its text. Empty text
    // asks for no height beyond the margins.
    return QSize(std::min(natural, few) + space.left() + space.right(),
                 (text().isEmpty() ? 0 : metrics.height()) + space.top() + space.bottom());
}

bool WrapLabel::hasHeightForWidth() const
{
    if (!ownLayout())
        return QLabel::hasHeightForWidth();
    return !elided_;
}

int WrapLabel::heightForWidth(int width) const
{
    if (!ownLayout())
        return QLabel::heightForWidth(width);
    if (elided_)
        return -1;
    const QMargins space = textMargins();
    return measures_.height(text(), font(), width - space.left() - space.right(), alignment()) + space.top() +
           space.bottom();
}

std::shared_ptr<const QTextLayout> WrapLabel::shownLayout(QPoint& origin) const
{
    const QRect area = rect().marginsRemoved(textMargins());
    // The height and the layout are asked at the same width, so the second call finds the layout
    // the first one kept.
    const int needed = measures_.height(text(), font(), area.width(), alignment());
    std::shared_ptr<const QTextLayout> layout = measures_.layout(text(), font(), area.width(), alignment());
    int top = area.top();
    // For 40 needed in an area of 100, centred text starts 30 down and bottom text 60 down; taller
    // text starts at the top. The horizontal alignment is already in the lines, so the origin
    // stays at the left edge.
    if (alignment() & Qt::AlignVCenter)
        top += std::max(0, (area.height() - needed) / 2);
    else if (alignment() & Qt::AlignBottom)
        top += std::max(0, area.height() - needed);
    origin = QPoint(area.left(), top);
    return layout;
}

void WrapLabel::paintEvent(QPaintEvent* event)
{
    if (!ownLayout()) {
        QLabel::paintEvent(event);
        return;
    }
    // Only the frame is drawn by the base: QLabel::paintEvent would draw the text a second time.
    QFrame::paintEvent(event);
    const QRect area = rect().marginsRemoved(textMargins());
    if (area.width() <= 0 || area.height() <= 0 || text().isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(font());
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.setPen(palette().color(group, foregroundRole()));
    painter.setClipRect(area);
    if (elided_) {
        // Setting a new text calls nothing in this class, so painting is where the tooltip catches
        // up with it.
        updateElidedTooltip();
        const QString shown = fontMetrics().elidedText(oneLine(text()), Qt::ElideRight, area.width());
        painter.drawText(area, int((alignment() & ~Qt::AlignJustify) | Qt::TextSingleLine), shown);
        return;
    }
    QPoint origin;
    const std::shared_ptr<const QTextLayout> laid = shownLayout(origin);
    const QTextLayout& layout = *laid;
    QList<QTextLayout::FormatRange> selections;
    if (hasSelectedText()) {
        QTextLayout::FormatRange range;
        // A selection dragged backwards has its cursor first: anchor 9 and cursor 4 give start 4
        // and length 5. Text positions serve as layout positions because line breaks are replaced
        // one for one.
        range.start = std::min(anchor_, cursor_);
        range.length = std::abs(cursor_ - anchor_);
        range.format.setBackground(palette().color(group, QPalette::Highlight));
        range.format.setForeground(palette().color(group, QPalette::HighlightedText));
        selections.append(range);
    }
    layout.draw(&painter, origin, selections);
}

void WrapLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateElidedTooltip();
}

void WrapLabel::updateElidedTooltip()
{
    // The whole text is a hover away when it is cut; a tooltip the owner set stays.
    if (!tooltipIsText_ && !toolTip().isEmpty())
        return;
    // An empty text is never cut: nothing to measure (nor a font to resolve for it).
    const bool cut = elided_ && !text().isEmpty() &&
                     measures_.naturalWidth(oneLine(text()), font(), alignment()) >
                         rect().marginsRemoved(textMargins()).width();
    const QString wanted = cut ? text() : QString();
    // Marks the tooltip as the label's own, so a later call may change or clear it.
    tooltipIsText_ = cut;
    if (toolTip() != wanted)
        setToolTip(wanted);
}

bool WrapLabel::hasSelectedText() const
{
    // Comparing the texts drops the selection as soon as another text is set, so old positions are
    // not applied to it.
    return selectedFrom_ == text() && anchor_ != cursor_;
}

QString WrapLabel::selectedText() const
{
    if (!hasSelectedText())
        return QString();
    return text().mid(std::min(anchor_, cursor_), std::abs(cursor_ - anchor_));
}

void WrapLabel::setSelection(int start, int length)
{
    const int size = int(text().size());
    const int from = std::clamp(start, 0, size);
    // In a text of 10, start 8 with length 5 selects 8 to 10; a negative length puts the cursor
    // before the anchor.
    select(from, std::clamp(from + length, 0, size));
}

void WrapLabel::select(int anchor, int cursor)
{
    // Stored ahead of the early return, since hasSelectedText() accepts the positions only for the
    // text kept here.
    selectedFrom_ = text();
    if (anchor_ == anchor && cursor_ == cursor)
        return;
    anchor_ = anchor;
    cursor_ = cursor;
    update();
}

int WrapLabel::positionAt(const QPoint& point) const
{
    QPoint origin;
    const std::shared_ptr<const QTextLayout> laid = shownLayout(origin);
    const QTextLayout& layout = *laid;
    const QPointF inside = point - origin;
    const int count = layout.lineCount();
    if (count == 0)
        return 0;
    for (int i = 0; i < count; ++i) {
        const QTextLine line = layout.lineAt(i);
        // The first line whose lower edge is below the point wins. With three lines of 20, y = 45
        // falls in the third; a point above the text takes the first line and one below it the
        // last, so a drag may leave the label.
        if (inside.y() < line.y() + line.height() || i == count - 1)
            return line.xToCursor(inside.x());
    }
    return int(text().size());
}

void WrapLabel::copySelection(bool toClipboard)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // With nothing selected the clipboard keeps what it holds.
    if (!hasSelectedText() || !clipboard)
        return;
    if (toClipboard)
        clipboard->setText(selectedText());
    else if (clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void WrapLabel::mousePressEvent(QMouseEvent* event)
{
    if (!selecting() || !(textInteractionFlags() & Qt::TextSelectableByMouse) || event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    const int at = positionAt(event->position().toPoint());
    // Shift keeps the old anchor and extends to the click; a plain click puts both ends at one
    // place, which clears the selection.
    select((event->modifiers() & Qt::ShiftModifier) && hasSelectedText() ? anchor_ : at, at);
    dragging_ = true;
    event->accept();
}

void WrapLabel::mouseMoveEvent(QMouseEvent* event)
{
    // With mouse tracking on, moves arrive without a pressed button; only those after a press
    // handled here extend the selection.
    if (!selecting() || !dragging_) {
        QLabel::mouseMoveEvent(event);
        return;
    }
    select(anchor_, positionAt(event->position().toPoint()));
    event->accept();
}

void WrapLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (!selecting() || !dragging_) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
    // Done once at the end of the drag, not for each move.
    copySelection(false);
    event->accept();
}

void WrapLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!selecting() || event->button() != Qt::LeftButton) {
        QLabel::mouseDoubleClickEvent(event);
        return;
    }
    const int at = positionAt(event->position().toPoint());
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text());
    // In "one two" a double click at 5 goes back to 4 and on to 7, selecting "two". The position
    // is set again before looking forward because looking back moved it. dragging_ stays unset, so
    // moving the mouse before the release does not change the word selected.
    words.setPosition(at);
    const int start = words.isAtBoundary() ? at : std::max(0, int(words.toPreviousBoundary()));
    words.setPosition(at);
    const int next = int(words.toNextBoundary());
    const int end = next < 0 ? int(text().size()) : next;
    select(start, end);
    copySelection(false);
    event->accept();
}

void WrapLabel::keyPressEvent(QKeyEvent* event)
{
    // Either selection flag is enough here, so Ctrl+C also works on a label selectable only by
    // mouse.
    if (!selecting()) {
        QLabel::keyPressEvent(event);
        return;
    }
    const int size = int(text().size());
    // Without a selection in the present text the keys start from 0, so positions left from a
    // longer text are not used.
    const int cursor = hasSelectedText() ? cursor_ : 0;
    const int anchor = hasSelectedText() ? anchor_ : 0;
    if (event->matches(QKeySequence::Copy)) {
        copySelection(true);
    } else if (event->matches(QKeySequence::SelectAll)) {
        select(0, size);
    } else if (event->matches(QKeySequence::SelectNextChar)) {
        select(anchor, std::min(size, cursor + 1));
    } else if (event->matches(QKeySequence::SelectPreviousChar)) {
        select(anchor, std::max(0, cursor - 1));
    } else if (event->matches(QKeySequence::SelectStartOfLine) || event->matches(QKeySequence::SelectStartOfDocument)) {
        // Start and end of line mean those of the whole text, not of the wrapped line on screen.
        select(anchor, 0);
    } else if (event->matches(QKeySequence::SelectEndOfLine) || event->matches(QKeySequence::SelectEndOfDocument)) {
        select(anchor, size);
    } else {
        // Other keys go to the base and are not accepted here, so they can still reach the parent.
        QLabel::keyPressEvent(event);
        return;
    }
    event->accept();
}

void WrapLabel::contextMenuEvent(QContextMenuEvent* event)
{
    if (!selecting()) {
        QLabel::contextMenuEvent(event);
        return;
    }
    // Whether copying is enabled is settled now, but each action reads the selection and text at
    // the time it is chosen.
    wraptext::openCopyMenu(
        this, event->globalPos(), hasSelectedText(), [this] { copySelection(true); },
        [this] { select(0, int(text().size())); });
    event->accept();
}

} // namespace velorin
