#include "ui/agenda/schedule_timeline.h"

#include "domain/academic/academic_validation.h"
#include "models/academic/course.h"
#include "models/academic/course_session.h"
#include "models/academic/exam.h"
#include "ui/look/theme.h"
#include "ui/widgets/accessible_claim.h"
#include "ui/widgets/clear_layout.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/wrap_label.h"
#include "ui/widgets/shown.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStaticText>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velorin {

namespace timeline {

double pixelsPerMinute() { return theme::scaled(1.2); }
int topInset() { return theme::scaled(12); }
int bodyHeight() { return theme::scaled(1756); }
int initialOffset() { return theme::scaled(504); }
int eveningOffset() { return theme::scaled(1296); }

} // namespace timeline

namespace {

const QColor& kMuted = theme::kTimelineMuted;
const QColor& kPeriodBand = theme::kPeriodBand;
const QColor& kPeriodEdge = theme::kPeriodEdge;
const QColor& kHourLine = theme::kHourLine;
const QColor& kHalfHourLine = theme::kHalfHourLine;
const QColor& kPeriodBlock = theme::kPeriodBlock;
const QColor& kPeriodBlockEdge = theme::kPeriodBlockEdge;
const QColor& kInactive = theme::kTimelineInactive;
const QColor& kExam = theme::kEntryExam;
const QColor& kPersonal = theme::kEntryPersonal;
const QColor& kTask = theme::kEntryTask;

// Keeps a label's own font at its size of the type scale when the font setting changes: the
// theme polishes every widget again then, and a font set on a widget does not follow by itself.
class FollowsFontSetting final : public QObject {
public:
    FollowsFontSetting(QWidget* widget, int pixels, QFont::Weight weight)
        : QObject(widget), pixels_(pixels), weight_(weight)
    {
        widget->setFont(theme::sizedFont(pixels_, weight_));
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange && watched == parent()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->font() != theme::sizedFont(pixels_, weight_))
                widget->setFont(theme::sizedFont(pixels_, weight_));
        }
        return false;
    }

private:
    int pixels_;
    QFont::Weight weight_;
};

void useSizedFont(QWidget* widget, int pixels, QFont::Weight weight = QFont::Normal)
{
    new FollowsFontSetting(widget, pixels, weight);
}

// A tile's line boxes, for its 12 px title and its 10 px time and kind lines: they grow with the
// text, so that a short tile at a large desktop font shows fewer lines rather than lines on lines.
double titleLine() { return 1.25 * theme::scaled(12); }
double smallLine() { return 1.2 * theme::scaled(10); }

QLabel* noteLabel(const QString& text, const QString& key, int pixels, QWidget* parent)
{
    auto* label = new WrapLabel(text, parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    useSizedFont(label, pixels);
    theme::setColour(label, QPalette::WindowText, kMuted);
    return label;
}

// Minutes of the day of a period's "HH:mm"; none when malformed.
std::optional<double> periodMinute(const QString& text)
{
    const std::optional<int> minutes = AcademicValidation::minutes(text);
    return minutes ? std::optional<double>(*minutes) : std::nullopt;
}

QColor kindColour(const ScheduleEntry& entry)
{
    if (!entry.active())
        return kInactive;
    if (entry.exam())
        return kExam;
    if (entry.session() && entry.course()) {
        const QColor colour(entry.course()->color());
        return colour.isValid() ? QColor(colour.red(), colour.green(), colour.blue()) : kTask;
    }
    if (entry.personal())
        return kPersonal;
    return kTask;
}

QString kindLabel(const ScheduleEntry& entry)
{
    if (entry.session())
        return QStringLiteral("课程");
    if (entry.exam())
        return QStringLiteral("考试");
    if (entry.personal())
        return QStringLiteral("个人安排");
    return QStringLiteral("任务");
}

QString surfaceKey(const ScheduleEntry& entry, const QString& date)
{
    if (entry.task())
        return QStringLiteral("timed-") + date + QLatin1Char('-') + entry.task()->id();
    QString key = entry.key();
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        key.replace(colon, 1, QLatin1Char('-') + date + QLatin1Char('-'));
    return key;
}

// The lines of the text that fit maxLines at this width; the last one elided when more is left.
QStringList wrapped(const QString& text, const QFont& font, double width, int maxLines)
{
    QStringList lines;
    if (maxLines <= 0 || width <= 0)
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const QString part = text.mid(line.textStart(), line.textLength());
        if (lines.size() == maxLines - 1 && line.textStart() + line.textLength() < text.size()) {
            lines.append(QFontMetricsF(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(part.trimmed());
    }
    layout.endLayout();
    return lines;
}

// Whether the painter draws into pixels, where a cached picture of a block or tile looks the same
// as drawing it again.
bool drawsPixels(QPainter& painter)
{
    const QPaintEngine* engine = painter.paintEngine();
    return !engine || engine->type() == QPaintEngine::Raster || engine->type() == QPaintEngine::OpenGL2;
}

// The fonts of the tiles, shared and following the font setting.
const QFont& smallFont() { return theme::sizedFont(10); }
const QFont& titleFont() { return theme::sizedFont(12, QFont::DemiBold); }

QStaticText staticText(const QString& text)
{
    QStaticText result(text);
    result.setTextFormat(Qt::PlainText);
    result.setPerformanceHint(QStaticText::AggressiveCaching);
    return result;
}

// A tile as its day column paints it, whether or not its widget is built: drawn once per size and
// pixel ratio (scrolling repaints the columns often while a tile changes only with its size), a
// repaint blends that image over the grid.
class TilePicture {
public:
    void paint(QPainter& painter, const QPointF& origin, const TimelineTile::Look& look, const QSize& size)
    {
        // A new font setting places and draws the texts again.
        if (scale_ != theme::textScale()) {
            scale_ = theme::textScale();
            image_ = QImage();
            preparedFor_ = QSize();
        }
        // Drawn elsewhere than in pixels (a picture, a print): as text, not as a picture of it.
        if (!drawsPixels(painter)) {
            painter.save();
            painter.translate(origin);
            draw(painter, look, size);
            painter.restore();
            return;
        }
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
        if (image_.isNull() || image_.deviceIndependentSize() != QSizeF(size) || image_.devicePixelRatio() != ratio) {
            image_ = QImage((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image_.setDevicePixelRatio(ratio);
            image_.fill(Qt::transparent);
            QPainter imagePainter(&image_);
            draw(imagePainter, look, size);
        }
        painter.drawImage(origin, image_);
    }

    static void paintFocusRing(QPainter& painter, const QRectF& box)
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme::kPrimary, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(box.topLeft(), QSizeF(box.width(), std::max(0.0, box.height() - 1)))
                                    .adjusted(1, 1, -1, -1),
                                5, 5);
        painter.restore();
    }

private:
    // Texts placed for one size, so that a repaint only draws them.
    struct PlacedText {
        QPointF at;
        QStaticText text;
        const QFont* font;
        QColor colour;
    };

    void prepare(const TimelineTile::Look& look, const QSize& size);
    void draw(QPainter& painter, const TimelineTile::Look& look, const QSize& size);

    QSize preparedFor_;
    QList<PlacedText> texts_;
    QImage image_;
    double scale_ = 0;
};

void TilePicture::prepare(const TimelineTile::Look& look, const QSize& size)
{
    preparedFor_ = size;
    texts_.clear();
    const QRectF inner = QRectF(0, 0, size.width(), std::max(0, size.height() - 1)).adjusted(7, 3, -4, -3);
    const double line = titleLine();
    const double small = smallLine();
    const QStringList lines = TimelineTile::shownLines(look, size);
    double top = inner.top();
    const QColor titleColour = look.active ? theme::kOnSurface : kInactive;
    const auto place = [this](const QString& text, const QFont& font, const QColor& colour, double x, double lineTop,
                              double lineHeight) {
        const QFontMetricsF metrics(font);
        // Centred in its line box, as the painter's vertical centring would.
        const double y = lineTop + (lineHeight - metrics.height()) / 2;
        texts_.append({QPointF(x, y), staticText(text), &font, colour});
    };
    if (!lines.at(0).isEmpty()) {
        place(QFontMetricsF(smallFont()).elidedText(lines.at(0), Qt::ElideRight, inner.width()), smallFont(),
              look.colour, inner.left(), top, small);
        top += small;
    }
    for (const QString& titleLine : lines.at(1).split(QLatin1Char('\n'))) {
        if (top + line > inner.bottom() + 0.5 && top > inner.top())
            break;
        place(titleLine, titleFont(), titleColour, inner.left(), top, line);
        top += line;
    }
    if (!lines.at(2).isEmpty())
        place(QFontMetricsF(smallFont()).elidedText(lines.at(2), Qt::ElideRight, inner.width()), smallFont(),
              look.colour, inner.left(), inner.bottom() - small, small);
}

void TilePicture::draw(QPainter& painter, const TimelineTile::Look& look, const QSize& size)
{
    if (preparedFor_ != size)
        prepare(look, size);
    // The last pixel row stays free so that touching tiles keep a seam.
    const QRectF box(0, 0, size.width(), std::max(0, size.height() - 1));
    if (look.isShort) {
        painter.fillRect(QRectF(0, look.markerTop, box.width(), 2), look.colour);
        if (!look.isPoint)
            painter.fillRect(QRectF(0, look.markerTop, 3, look.barLength), look.colour);
    } else {
        QColor fill = look.colour;
        fill.setAlphaF(look.active ? 0.14 : 0.07);
        // The rounded fill as plain rectangles, a row per pixel in the corners: paths (and
        // antialiased ones most) cost several times a week's worth of tiles.
        const int r = int(std::min({5.0, box.width() / 2, box.height() / 2}));
        const double w = box.width();
        const double h = box.height();
        painter.fillRect(QRectF(0, r, w, h - 2 * r), fill);
        painter.fillRect(QRectF(0, r, 3, h - 2 * r), look.colour);
        for (int row = 0; row < r; ++row) {
            const double dy = r - row - 0.5;
            const double inset = std::round(r - std::sqrt(double(r * r) - dy * dy));
            painter.fillRect(QRectF(inset, row, w - 2 * inset, 1), fill);
            painter.fillRect(QRectF(inset, h - 1 - row, w - 2 * inset, 1), fill);
            if (inset < 3) {
                painter.fillRect(QRectF(inset, row, 3 - inset, 1), look.colour);
                painter.fillRect(QRectF(inset, h - 1 - row, 3 - inset, 1), look.colour);
            }
        }
    }
    // The texts were elided and cut to the box when placed, so no clip is needed here.
    for (const PlacedText& text : std::as_const(texts_)) {
        if (painter.font() != *text.font)
            painter.setFont(*text.font);
        painter.setPen(text.colour);
        painter.drawStaticText(text.at, text.text);
    }
}

// What a tile shows and says, worked out for every placement of a day; its widget is made only
// when the tile comes near the view (or the keyboard or a screen reader asks for it).
struct TileSlot {
    explicit TileSlot(TimelinePlacement placement) : placement(std::move(placement)) {}

    TimelinePlacement placement;
    TimelineTile::Look look;
    QString surfaceKey;
    QString placementKey;
    QString toolTip;
    QString name;
    QString description;
    QRect box;
    QPointer<QWidget> holder;
    QPointer<TimelineTile> tile;
    TilePicture picture;
    // The screen reader's stand-in while the widget is not built (0: none asked for).
    QAccessible::Id standIn = 0;
};

class DayColumn;

// A tile of a day that is not built yet, as a screen reader meets it: the button the tile will
// be, with its name and description; pressing or focusing it builds the tile, scrolls it into
// view and passes the action on.
class WaitingTileAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    WaitingTileAccessible(DayColumn* column, int slot) : column_(column), slot_(slot) {}

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override;
    QRect rect() const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<DayColumn> column_;
    int slot_;
};

// The grid of a day column, painted on every redraw, with its tiles painted over it in one pass
// (one painter for the column, not one per tile), built or not.
class DayColumn : public QWidget {
public:
    using Tap = std::function<void(const ScheduleEntry&)>;

    DayColumn(const QList<SemesterPeriod>& periods, QList<TileSlot> slots, Tap tap, QWidget* parent)
        : QWidget(parent), slots_(std::move(slots)), tap_(std::move(tap))
    {
        for (const SemesterPeriod& period : periods) {
            const std::optional<double> start = periodMinute(period.startTime());
            const std::optional<double> end = periodMinute(period.endTime());
            if (start && end)
                bands_.append({*start, *end});
        }
        // Reading order, which Tab and a screen reader follow: top to bottom, then left to right.
        std::stable_sort(slots_.begin(), slots_.end(), [](const TileSlot& a, const TileSlot& b) {
            return a.placement.top != b.placement.top ? a.placement.top < b.placement.top
                                                      : a.placement.column < b.placement.column;
        });
    }
    ~DayColumn() override
    {
        for (const TileSlot& slot : std::as_const(slots_)) {
            if (slot.standIn)
                QAccessible::deleteAccessibleInterface(slot.standIn);
        }
    }

    const QList<TileSlot>& tileSlots() const { return slots_; }

    // Places every tile for this column width, built or not.
    void place(int columnWidth)
    {
        for (TileSlot& slot : slots_) {
            const TimelinePlacement& p = slot.placement;
            const double share = double(columnWidth) / p.columnCount;
            slot.box = QRect(int(std::round(p.column * share + 3)), int(std::round(timeline::y(p.top))),
                             std::max(1, int(std::round(share - 6))),
                             std::max(1, int(std::round(timeline::pixelsPerMinute() * (p.bottom - p.top)))));
            if (slot.holder) {
                slot.holder->setGeometry(slot.box);
                slot.tile->setGeometry(0, 0, slot.box.width(), slot.box.height());
            }
        }
    }

    // Builds the tiles that reach into the band (in the column's coordinates), and the first and
    // last one, where Tab comes in from the controls around the timeline.
    void buildWithin(int top, int bottom)
    {
        for (int i = 0; i < slots_.size(); ++i) {
            const QRect& box = slots_.at(i).box;
            if (i == 0 || i == slots_.size() - 1 || (box.bottom() >= top && box.top() <= bottom))
                build(i);
        }
    }

    int indexOf(const QString& entryKey) const
    {
        for (int i = 0; i < slots_.size(); ++i) {
            if (slots_.at(i).placement.entry.key() == entryKey)
                return i;
        }
        return -1;
    }

    int indexOfHolder(const QObject* holder) const
    {
        for (int i = 0; i < slots_.size(); ++i) {
            if (holder && slots_.at(i).holder == holder)
                return i;
        }
        return -1;
    }

    TimelineTile* build(int i)
    {
        TileSlot& slot = slots_[i];
        if (slot.tile)
            return slot.tile;
        // The placement holds the tile; the placement's own widget carries its documented key.
        auto* holder = new QWidget(this);
        holder->setObjectName(slot.placementKey);
        holder->setProperty("column", slot.placement.column);
        holder->setProperty("columnCount", slot.placement.columnCount);
        holder->setProperty("top", slot.placement.top);
        holder->setProperty("bottom", slot.placement.bottom);
        // The column draws its tiles; the holder and tile widgets only carry the keys, clicks,
        // focus and what a screen reader reads, so Qt need not paint them one by one.
        holder->setUpdatesEnabled(false);
        auto* tile = new TimelineTile(slot.look, holder);
        tile->setObjectName(slot.surfaceKey);
        tile->setProperty("placementKey", slot.placementKey);
        tile->setToolTip(slot.toolTip);
        tile->setAccessibleName(slot.name);
        tile->setAccessibleDescription(slot.description);
        tile->installEventFilter(this);
        const ScheduleEntry entry = slot.placement.entry;
        connect(tile, &QAbstractButton::clicked, this, [this, entry] {
            if (tap_)
                tap_(entry);
        });
        holder->setGeometry(slot.box);
        tile->setGeometry(0, 0, slot.box.width(), slot.box.height());
        slot.holder = holder;
        slot.tile = tile;
        // Tab goes through the tiles in reading order, whatever the order they were built in.
        for (int before = i - 1; before >= 0; --before) {
            if (slots_.at(before).tile) {
                QWidget::setTabOrder(slots_.at(before).tile, tile);
                break;
            }
        }
        // A reader that was handed the stand-in hears it go; the tile takes its place.
        if (slot.standIn && QAccessible::isActive()) {
            if (QAccessibleInterface* standIn = QAccessible::accessibleInterface(slot.standIn)) {
                QAccessibleEvent gone(standIn, QAccessible::ObjectDestroyed);
                QAccessible::updateAccessibility(&gone);
            }
        }
        holder->show();
        return tile;
    }

    // Builds the tile, scrolls it into view and hands it over (a reader's action, a Tab).
    TimelineTile* reveal(int i)
    {
        TimelineTile* tile = build(i);
        focusorder::reveal(tile);
        return tile;
    }

    QAccessibleInterface* standIn(int i)
    {
        TileSlot& slot = slots_[i];
        if (!slot.standIn)
            slot.standIn = QAccessible::registerAccessibleInterface(new WaitingTileAccessible(this, i));
        return QAccessible::accessibleInterface(slot.standIn);
    }

protected:
    // Lines are filled rows one device pixel high: a week of side-by-side tiles makes the columns
    // thousands of pixels wide, where stroked lines cost many times a filled pixel row.
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        const double w = width();
        const double hair = 1.0 / std::max(1.0, painter.device()->devicePixelRatioF());
        const QRect dirty = event->rect();
        for (const auto& [start, end] : bands_) {
            const double top = std::round(timeline::y(start));
            const double bottom = std::round(timeline::y(end));
            painter.fillRect(QRectF(0, top, w, bottom - top), kPeriodBand);
            painter.fillRect(QRectF(0, top, w, hair), kPeriodEdge);
            painter.fillRect(QRectF(0, bottom, w, hair), kPeriodEdge);
        }
        for (int i = 0; i <= 48; ++i) {
            const int lineY = timeline::topInset() + int(std::round(30 * timeline::pixelsPerMinute() * i));
            if (lineY >= dirty.top() && lineY <= dirty.bottom())
                painter.fillRect(QRectF(0, lineY, w, hair), i % 2 == 0 ? kHourLine : kHalfHourLine);
        }
        painter.fillRect(QRectF(w - hair, 0, hair, height()), theme::kTimelineBorder);
        for (TileSlot& slot : slots_) {
            if (!slot.box.intersects(dirty))
                continue;
            slot.picture.paint(painter, slot.box.topLeft(), slot.look, slot.box.size());
            if (slot.tile && slot.tile->hasFocus())
                TilePicture::paintFocusRing(painter, slot.box);
        }
    }

    // The tiles paint nothing themselves, so their focus ring is redrawn here.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            if (auto* tile = qobject_cast<TimelineTile*>(watched))
                update(QRect(tile->mapTo(this, QPoint(0, 0)), tile->size()));
        }
        return QWidget::eventFilter(watched, event);
    }

    // Tab and Shift+Tab from a tile go to the next tile of the day in reading order, built first
    // when it waits; past the first or last the page's order goes on.
    bool focusNextPrevChild(bool next) override
    {
        const QWidget* focused = QApplication::focusWidget();
        int at = -1;
        for (int i = 0; i < slots_.size() && at < 0; ++i) {
            if (slots_.at(i).tile && slots_.at(i).tile == focused)
                at = i;
        }
        const int target = at < 0 ? -1 : at + (next ? 1 : -1);
        if (target < 0 || target >= slots_.size())
            return QWidget::focusNextPrevChild(next);
        TimelineTile* tile = build(target);
        tile->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        focusorder::reveal(tile);
        return true;
    }

private:
    QList<TileSlot> slots_;
    Tap tap_;
    QList<std::pair<double, double>> bands_;
};

bool WaitingTileAccessible::isValid() const { return column_ && slot_ < column_->tileSlots().size(); }

QWindow* WaitingTileAccessible::window() const
{
    return column_ && column_->window() ? column_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* WaitingTileAccessible::parent() const
{
    return column_ ? QAccessible::queryAccessibleInterface(column_.data()) : nullptr;
}

QAccessible::State WaitingTileAccessible::state() const
{
    QAccessible::State state;
    if (!isValid()) {
        state.invisible = true;
        return state;
    }
    // A built tile out of view reads as shown as well: both are in the page, scrolled away.
    state.focusable = true;
    return state;
}

QRect WaitingTileAccessible::rect() const
{
    if (!isValid())
        return {};
    const QRect box = column_->tileSlots().at(slot_).box;
    return QRect(column_->mapToGlobal(box.topLeft()), box.size());
}

QString WaitingTileAccessible::text(QAccessible::Text t) const
{
    if (!isValid())
        return {};
    const TileSlot& slot = column_->tileSlots().at(slot_);
    switch (t) {
    case QAccessible::Name:
        return slot.name;
    case QAccessible::Description:
        return slot.description;
    case QAccessible::Help:
        return slot.toolTip;
    default:
        return {};
    }
}

void WaitingTileAccessible::doAction(const QString& name)
{
    if (!isValid() || (name != pressAction() && name != setFocusAction()))
        return;
    // The built tile does what it would do had the reader found it there.
    TimelineTile* tile = column_->reveal(slot_);
    if (QAccessibleInterface* built = QAccessible::queryAccessibleInterface(tile)) {
        if (QAccessibleActionInterface* actions = built->actionInterface())
            actions->doAction(name);
    }
}

// The day column to a screen reader: its tiles in reading order, each the built tile (in its
// placement's widget) or its stand-in.
class DayColumnAccessible : public QAccessibleWidget {
public:
    explicit DayColumnAccessible(DayColumn* column) : QAccessibleWidget(column) {}

    int childCount() const override { return int(column()->tileSlots().size()); }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        const TileSlot& slot = column()->tileSlots().at(index);
        return slot.holder ? QAccessible::queryAccessibleInterface(slot.holder.data()) : column()->standIn(index);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        if (const int index = column()->indexOfHolder(child->object()); index >= 0)
            return index;
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
        for (int i = 0; i < childCount(); ++i) {
            if (column()->tileSlots().at(i).standIn == id && !column()->tileSlots().at(i).holder)
                return i;
        }
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint at = column()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < childCount(); ++i) {
            if (column()->tileSlots().at(i).box.contains(at))
                return child(i);
        }
        return nullptr;
    }

private:
    DayColumn* column() const { return static_cast<DayColumn*>(widget()); }
};

QAccessibleInterface* dayColumnAccessible(const QString&, QObject* object)
{
    auto* column = dynamic_cast<DayColumn*>(object);
    return column ? new DayColumnAccessible(column) : nullptr;
}

DayColumn* makeDayColumn(const QList<SemesterPeriod>& periods, QList<TileSlot> slots, DayColumn::Tap tap,
                         QWidget* parent)
{
    static const bool served = [] {
        QAccessible::installFactory(dayColumnAccessible);
        return true;
    }();
    Q_UNUSED(served);
    auto* column = new DayColumn(periods, std::move(slots), std::move(tap), parent);
    // A reader may have been handed Qt's own object while the widget was being made.
    claimAccessible<DayColumnAccessible>(column);
    return column;
}

} // namespace

// ---- tile ----

TimelineTile::TimelineTile(Look look, QWidget* parent) : QAbstractButton(parent), look_(std::move(look))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QStringList TimelineTile::shownLines() const { return shownLines(look_, size()); }

QStringList TimelineTile::shownLines(const Look& look, const QSize& size)
{
    const double innerHeight = size.height() - 1 - 6;
    const double innerWidth = size.width() - 11;
    const double line = titleLine();
    QStringList result;
    result.append(innerHeight >= smallLine() + line ? look.timeText : QString());
    const int maxTitle = innerHeight >= 3 * line + 4 ? 4 : 2;
    result.append(wrapped(look.title, titleFont(), innerWidth, maxTitle).join(QLatin1Char('\n')));
    QString last;
    if (innerHeight >= 5 * line + 8) {
        last = look.active ? look.kindLabel : QStringLiteral("已取消");
        if (!look.location.isEmpty())
            last += QStringLiteral(" · ") + look.location;
        if (look.overlapping)
            last += QStringLiteral(" · 时间重叠");
    }
    result.append(last);
    return result;
}

// ---- ruler ----

TimelineRuler::TimelineRuler(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("timeline-ruler"));
    setAccessibleName(QStringLiteral("时间"));
}

void TimelineRuler::setPeriods(const QList<SemesterPeriod>& periods, int width)
{
    hours_.clear();
    periods_.clear();
    blockImages_.clear();
    setFixedWidth(width);
    // Each label 8 px above its hour's line, in a box 46 wide.
    for (int h = 0; h <= 24; ++h) {
        Mark mark;
        mark.key = QStringLiteral("timeline-hour-") + QString::number(h);
        mark.text = QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0'));
        mark.box = QRect(0, int(std::round(timeline::y(60.0 * h))) - theme::scaled(8), 46, theme::scaled(14));
        hours_.append(mark);
    }
    QStringList described;
    for (const SemesterPeriod& period : periods) {
        const std::optional<double> start = periodMinute(period.startTime());
        const std::optional<double> end = periodMinute(period.endTime());
        if (!start || !end || *end <= *start)
            continue;
        Mark mark;
        mark.number = period.number();
        mark.start = period.startTime();
        mark.end = period.endTime();
        mark.key = QStringLiteral("timeline-period-") + QString::number(mark.number);
        mark.text = QStringLiteral("第 ") + QString::number(mark.number) + QStringLiteral(" 节 ") + mark.start
                    + QStringLiteral("–") + mark.end;
        const int top = int(std::round(timeline::y(*start)));
        mark.box = QRect(47, top, width - 3 - 47, int(std::round(timeline::y(*end))) - top);
        periods_.append(mark);
        blockImages_.append(QImage());
        described.append(mark.text);
    }
    // What the blocks' tooltips tell a mouse user, for a screen reader.
    setAccessibleDescription(described.join(QStringLiteral("；")));
    update();
}

namespace {

void paintPeriodBlock(QPainter& painter, const QRect& rect, const TimelineRuler::Mark& period)
{
    painter.fillRect(rect, kPeriodBlock);
    painter.fillRect(QRect(0, 0, 2, rect.height()), kPeriodBlockEdge);
    const QString name = QStringLiteral("第") + QString::number(period.number) + QStringLiteral("节");
    const bool tall = rect.height() >= 40;
    // 10 and 9 px at the reference font, following the desktop's font.
    const QFont& nameFont = theme::sizedFont(10);
    const QFont& timeFont = theme::sizedFont(9);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF timeMetrics(timeFont);
    const double timeLine = timeFont.pixelSize() * 1.15;
    const double contentWidth =
        std::max(nameMetrics.horizontalAdvance(name), tall ? timeMetrics.horizontalAdvance(period.start) : 0.0);
    const double contentHeight = nameMetrics.height() + (tall ? 2 * timeLine : 0);
    const QRectF inner = QRectF(rect).adjusted(3, 1, -1, -1);
    // Scaled down, never up, to fit the block.
    const double scale = std::min(
        {1.0, inner.width() / std::max(1.0, contentWidth), inner.height() / std::max(1.0, contentHeight)});
    painter.translate(inner.center());
    painter.scale(scale, scale);
    painter.setPen(kMuted);
    double top = -contentHeight / 2;
    painter.setFont(nameFont);
    painter.drawText(QRectF(-contentWidth, top, 2 * contentWidth, nameMetrics.height()), Qt::AlignCenter, name);
    if (tall) {
        top += nameMetrics.height();
        painter.setFont(timeFont);
        painter.drawText(QRectF(-contentWidth, top, 2 * contentWidth, timeLine), Qt::AlignCenter, period.start);
        painter.drawText(QRectF(-contentWidth, top + timeLine, 2 * contentWidth, timeLine), Qt::AlignCenter,
                         period.end);
    }
}

} // namespace

void TimelineRuler::paintEvent(QPaintEvent* event)
{
    // A styled label per hour cost more than the rest of the ruler: the hours are drawn here, at
    // 10 px at the reference font, following the desktop's font.
    const QFont& font = theme::sizedFont(10);
    static QList<QStaticText> texts;
    // The hours' texts are shared by every ruler; laid out again (their sizes) at a new font setting.
    static double textsScale = 0;
    if (texts.isEmpty() || textsScale != theme::textScale()) {
        texts.clear();
        for (int h = 0; h <= 24; ++h)
            texts.append(staticText(QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0'))));
        textsScale = theme::textScale();
    }
    // So are the blocks' pictures.
    if (blocksScale_ != theme::textScale()) {
        blocksScale_ = theme::textScale();
        for (QImage& image : blockImages_)
            image = QImage();
    }
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.setFont(font);
    painter.setPen(kMuted);
    const QFontMetricsF metrics(font);
    for (qsizetype h = 0; h < hours_.size(); ++h) {
        const QRect& box = hours_.at(h).box;
        if (!box.intersects(dirty))
            continue;
        const QStaticText& text = texts.at(h);
        const QSizeF size = text.size().isEmpty() ? QSizeF(metrics.horizontalAdvance(text.text()), metrics.height())
                                                  : text.size();
        // At a large desktop font the text is scaled down, never up, to the ruler's width.
        const double scale = std::min(1.0, box.width() / std::max(1.0, size.width()));
        painter.save();
        painter.translate(box.topLeft());
        painter.scale(scale, scale);
        painter.drawStaticText(QPointF((box.width() / scale - size.width()) / 2, 0), text);
        painter.restore();
    }
    // A block is opaque and changes only with its size: drawn once per size and pixel ratio.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : devicePixelRatio();
    for (qsizetype i = 0; i < periods_.size(); ++i) {
        const Mark& period = periods_.at(i);
        if (!period.box.intersects(dirty))
            continue;
        // Drawn elsewhere than in pixels (a picture, a print): as text, not as a picture of it.
        if (!drawsPixels(painter)) {
            painter.save();
            painter.translate(period.box.topLeft());
            paintPeriodBlock(painter, QRect(QPoint(0, 0), period.box.size()), period);
            painter.restore();
            continue;
        }
        QImage& cache = blockImages_[i];
        if (cache.isNull() || cache.deviceIndependentSize() != QSizeF(period.box.size()) || cache.devicePixelRatio() != ratio) {
            cache = QImage((QSizeF(period.box.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            cache.setDevicePixelRatio(ratio);
            cache.fill(Qt::transparent);
            QPainter cachePainter(&cache);
            paintPeriodBlock(cachePainter, QRect(QPoint(0, 0), period.box.size()), period);
        }
        painter.drawImage(period.box.topLeft(), cache);
    }
}

bool TimelineRuler::event(QEvent* event)
{
    // A period block tells its times when the pointer rests on it, as a block's own tooltip did.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        for (const Mark& period : std::as_const(periods_)) {
            if (period.box.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), period.text, this, period.box);
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

// ---- timeline ----

ScheduleTimeline::ScheduleTimeline(const DeviceZone& device, HeaderBuilder headerBuilder, TapHandler onTap,
                                   TimeLabel timeLabel, QWidget* parent)
    : QWidget(parent),
      device_(device),
      headerBuilder_(std::move(headerBuilder)),
      onTap_(std::move(onTap)),
      timeLabel_(std::move(timeLabel))
{
    setObjectName(QStringLiteral("schedule-timeline"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addLayout(buildTitleRow());
    layout->addWidget(
        noteLabel(QStringLiteral("上下滚动查看 00:00–24:00；点击日程查看详情。空白处表示当前筛选下没有安排。"),
                  QStringLiteral("timeline-note"), 12, this));
    wideNote_ =
        noteLabel(QStringLiteral("左右滚动查看其余日期或并排日程"), QStringLiteral("timeline-wide-note"), 12, this);
    wideNote_->hide();
    layout->addWidget(wideNote_);

    // Its rounded frame is drawn by the planner's style (theme).
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("timeline-box"));
    theme::setPanelKind(box, theme::PanelKind::Timeline);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    boxLayout->setSpacing(0);
    QWidget* barGap = buildHeaderLine(box, boxLayout);
    buildBody(box, boxLayout);
    buildBarLine(box, boxLayout);
    layout->addWidget(box);
    layout->addWidget(
        noteLabel(QStringLiteral("线标记表示短安排或开始时刻；仅有截止时间的任务列在下方，不占用时间格。"),
                  QStringLiteral("timeline-legend"), 11, this));

    connectScrolling();
    // Keeps the header's cells above their columns: the body's vertical bar has the same width.
    barGap->setFixedWidth(vertical_->verticalScrollBar()->sizeHint().width());
    buildRuler();
}

QHBoxLayout* ScheduleTimeline::buildTitleRow()
{
    auto* top = new QHBoxLayout;
    top->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("全天时间轴"), this);
    title->setObjectName(QStringLiteral("timeline-title"));
    useSizedFont(title, 14, QFont::DemiBold);
    top->addWidget(title);
    top->addStretch(1);
    // The jumps go onto a second line when a large desktop font leaves no room for them beside
    // the title.
    auto* jumpsBox = new QWidget(this);
    auto* jumpsRow = new FlowLayout(top->spacing(), top->spacing(), jumpsBox);
    jumpsRow->setContentsMargins(0, 0, 0, 0);
    top->addWidget(jumpsBox);
    const struct {
        const char* key;
        QString text;
        int offset;
    } jumps[] = {{"timeline-jump-night", QStringLiteral("凌晨"), 0},
                 {"timeline-jump-day", QStringLiteral("白天"), timeline::initialOffset()},
                 {"timeline-jump-evening", QStringLiteral("晚间"), timeline::eveningOffset()}};
    for (const auto& jump : jumps) {
        auto* button = new QPushButton(jump.text, jumpsBox);
        button->setObjectName(QLatin1String(jump.key));
        button->setAccessibleName(jump.text);
        button->setAutoDefault(false);
        button->setProperty("compact", true);
        theme::setButtonKind(button, theme::ButtonKind::Text);
        const int offset = jump.offset;
        connect(button, &QPushButton::clicked, this, [this, offset] { jumpTo(offset); });
        jumpsRow->addWidget(button);
    }
    return top;
}

QWidget* ScheduleTimeline::buildHeaderLine(QWidget* box, QVBoxLayout* boxLayout)
{
    auto* headerLine = new QHBoxLayout;
    headerLine->setSpacing(0);
    timeCell_ = new QWidget(box);
    auto* timeCellLayout = new QVBoxLayout(timeCell_);
    timeCellLayout->setContentsMargins(0, 0, 0, 0);
    auto* timeHeading = noteLabel(QStringLiteral("时间"), QStringLiteral("timeline-time-cell"), 11, timeCell_);
    timeHeading->setAlignment(Qt::AlignCenter);
    timeCellLayout->addWidget(timeHeading);
    headerLine->addWidget(timeCell_);
    header_ = new QScrollArea(box);
    header_->setObjectName(QStringLiteral("timeline-header-scroll"));
    header_->setFrameShape(QFrame::NoFrame);
    header_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    header_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    header_->setWidgetResizable(false);
    // The scroll areas take no focus of their own (they show none): they follow the tile that has it.
    header_->setFocusPolicy(Qt::NoFocus);
    header_->viewport()->installEventFilter(this);
    header_->viewport()->setAutoFillBackground(false);
    headerRow_ = new QWidget;
    headerRow_->setObjectName(QStringLiteral("timeline-header-row"));
    header_->setWidget(headerRow_);
    headerLine->addWidget(header_, 1);
    auto* barGap = new QWidget(box);
    barGap->setObjectName(QStringLiteral("timeline-header-gap"));
    headerLine->addWidget(barGap);
    boxLayout->addLayout(headerLine);
    auto* line = new QFrame(box);
    line->setFixedHeight(1);
    theme::setColour(line, QPalette::Window, theme::kTimelineBorder);
    line->setAutoFillBackground(true);
    boxLayout->addWidget(line);
    return barGap;
}

void ScheduleTimeline::buildBody(QWidget* box, QVBoxLayout* boxLayout)
{
    vertical_ = new QScrollArea(box);
    vertical_->setObjectName(QStringLiteral("timeline-vertical-scroll"));
    vertical_->setFrameShape(QFrame::NoFrame);
    vertical_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    vertical_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    vertical_->setWidgetResizable(true);
    vertical_->setFocusPolicy(Qt::NoFocus);
    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("timeline-body"));
    body_->setFixedHeight(timeline::bodyHeight());
    auto* bodyLayout = new QHBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    ruler_ = new TimelineRuler(body_);
    ruler_->setFixedHeight(timeline::bodyHeight());
    bodyLayout->addWidget(ruler_);
    horizontal_ = new QScrollArea(body_);
    horizontal_->setObjectName(QStringLiteral("timeline-horizontal-scroll"));
    horizontal_->setFrameShape(QFrame::NoFrame);
    // Its bar sits below the box's viewport (horizontalBar_), where a person can reach it.
    horizontal_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontal_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontal_->setWidgetResizable(false);
    horizontal_->setFocusPolicy(Qt::NoFocus);
    horizontal_->viewport()->installEventFilter(this);
    surface_ = new QWidget;
    surface_->setObjectName(QStringLiteral("timeline-surface"));
    horizontal_->setWidget(surface_);
    // The box behind already paints the background: a crowded week's surface is many screens
    // wide, and filling it again on every full paint costs as much as everything drawn on it.
    surface_->setAutoFillBackground(false);
    bodyLayout->addWidget(horizontal_, 1);
    vertical_->setWidget(body_);
    boxLayout->addWidget(vertical_);
}

void ScheduleTimeline::buildBarLine(QWidget* box, QVBoxLayout* boxLayout)
{
    auto* barLine = new QHBoxLayout;
    barLine->setSpacing(0);
    barIndent_ = new QWidget(box);
    barIndent_->setObjectName(QStringLiteral("timeline-bar-indent"));
    barLine->addWidget(barIndent_);
    horizontalBar_ = new QScrollBar(Qt::Horizontal, box);
    horizontalBar_->setObjectName(QStringLiteral("timeline-horizontal-bar"));
    horizontalBar_->setAccessibleName(QStringLiteral("左右滚动日期"));
    barLine->addWidget(horizontalBar_, 1);
    boxLayout->addLayout(barLine);
}

void ScheduleTimeline::connectScrolling()
{
    // The bar below the box moves the columns, the columns move the header.
    QScrollBar* inner = horizontal_->horizontalScrollBar();
    connect(horizontalBar_, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    connect(inner, &QScrollBar::rangeChanged, horizontalBar_, &QScrollBar::setRange);
    connect(inner, &QScrollBar::valueChanged, this, [this](int value) {
        if (horizontalBar_->value() != value)
            horizontalBar_->setValue(value);
        syncHeader();
    });
    // The day starts in view once the body knows its height.
    connect(vertical_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (!offsetPlaced_ && maximum > 0) {
            offsetPlaced_ = true;
            vertical_->verticalScrollBar()->setValue(timeline::initialOffset());
        }
    });
    // Tiles coming near the view are built before they are drawn there.
    connect(vertical_->verticalScrollBar(), &QScrollBar::valueChanged, this, &ScheduleTimeline::buildInView);
}

ScheduleTimeline::~ScheduleTimeline()
{
    // The header listener goes before the positions it reads.
    disconnect(horizontal_->horizontalScrollBar(), nullptr, this, nullptr);
    if (jump_)
        jump_->stop();
}

int ScheduleTimeline::availableWidth() const
{
    const int boxInside = width() - 2 - vertical_->verticalScrollBar()->sizeHint().width();
    return std::max(1, boxInside - rulerWidth() - 2);
}

int ScheduleTimeline::verticalOffset() const
{
    return offsetPlaced_ ? vertical_->verticalScrollBar()->value() : timeline::initialOffset();
}

int ScheduleTimeline::horizontalOffset() const { return horizontal_->horizontalScrollBar()->value(); }

int ScheduleTimeline::headerOffset() const { return header_->horizontalScrollBar()->value(); }

void ScheduleTimeline::setContent(QList<ScheduleDay> days, QList<SemesterPeriod> periods, std::optional<QString> zone)
{
    const bool rulerChanged = periods.size() != periods_.size()
                              || !std::equal(periods.begin(), periods.end(), periods_.begin(), periods_.end(),
                                             [](const SemesterPeriod& a, const SemesterPeriod& b) {
                                                 return a.number() == b.number() && a.startTime() == b.startTime()
                                                        && a.endTime() == b.endTime();
                                             });
    days_ = std::move(days);
    periods_ = std::move(periods);
    zone_ = std::move(zone);
    placements_.clear();
    widestCluster_ = 1;
    for (const ScheduleDay& day : days_) {
        QList<TimelinePlacement> placed;
        try {
            placed = ScheduleTimelineLayout::arrange(day, zone_, device_);
        } catch (...) {
            // The owner hands a known zone; should it not, the day stays empty rather than throw.
            placed.clear();
        }
        for (const TimelinePlacement& placement : placed)
            widestCluster_ = std::max(widestCluster_, placement.columnCount);
        placements_.append(std::move(placed));
    }
    if (rulerChanged)
        buildRuler();
    buildColumns();
    relayout();
}

void ScheduleTimeline::buildRuler()
{
    const int width = rulerWidth();
    ruler_->setPeriods(periods_, width);
    timeCell_->setFixedWidth(width);
    barIndent_->setFixedWidth(width);
}

namespace {

// What a placement's tile shows and says, worked out without building it.
TileSlot slotFor(const TimelinePlacement& placement, const ScheduleDay& day,
                 const ScheduleTimeline::TimeLabel& timeLabel)
{
    const ScheduleEntry& entry = placement.entry;
    TileSlot slot(placement);
    TimelineTile::Look& look = slot.look;
    look.colour = kindColour(entry);
    look.kindLabel = kindLabel(entry);
    look.title = entry.session() && entry.course()
                     ? entry.course()->name() + QStringLiteral(" · ") + entry.course()->code()
                     : entry.title();
    look.location = entry.session() ? entry.session()->location() : entry.exam() ? entry.exam()->location() : QString();
    look.timeText = timeLabel ? timeLabel(entry, day.date) : QString();
    const auto conflicts = day.conflicts.constFind(entry.key());
    look.overlapping = conflicts != day.conflicts.constEnd() && !conflicts->isEmpty();
    look.active = entry.active();
    look.isShort = placement.end - placement.start < 30;
    look.isPoint = placement.isPoint();
    look.markerTop = timeline::pixelsPerMinute() * (placement.start - placement.top);
    look.barLength = timeline::pixelsPerMinute() * (placement.end - placement.start);

    slot.surfaceKey = surfaceKey(entry, day.date);
    slot.placementKey = QStringLiteral("timeline-placement-") + day.date + QLatin1Char('-') + entry.key();
    QString tip = look.kindLabel + QStringLiteral(" · ") + look.title + QLatin1Char('\n') + look.timeText;
    if (!look.location.isEmpty())
        tip += QLatin1Char('\n') + look.location;
    slot.toolTip = tip + QStringLiteral("\n点击查看详情");
    QString description = look.kindLabel + QStringLiteral("，") + look.title + QStringLiteral("，") + look.timeText;
    if (!look.active)
        description += QStringLiteral("，已取消");
    if (look.overlapping)
        description += QStringLiteral("，有时间重叠");
    slot.name = look.kindLabel + QStringLiteral("，") + look.title;
    slot.description = description + QStringLiteral("，查看详情");
    return slot;
}

} // namespace

void ScheduleTimeline::buildColumns()
{
    // A tile may be sending the click that led here, and a screen reader may have a request queued
    // for any of them.
    for (QWidget* gone : std::as_const(columns_))
        discardWidget(gone);
    columns_.clear();
    for (QWidget* gone : std::as_const(headers_))
        discardWidget(gone);
    headers_.clear();
    for (qsizetype i = 0; i < days_.size(); ++i) {
        const ScheduleDay& day = days_.at(i);
        QList<TileSlot> slots;
        slots.reserve(placements_.at(i).size());
        for (const TimelinePlacement& placement : placements_.at(i))
            slots.append(slotFor(placement, day, timeLabel_));
        const QString date = day.date;
        auto tap = [this, date](const ScheduleEntry& entry) {
            for (const ScheduleDay& shown : std::as_const(days_)) {
                if (shown.date == date) {
                    if (onTap_)
                        onTap_(entry, shown);
                    return;
                }
            }
        };
        DayColumn* column = makeDayColumn(periods_, std::move(slots), std::move(tap), surface_);
        column->setObjectName(QStringLiteral("timeline-day-") + day.date);
        setShown(column, true);
        columns_.append(column);
        QWidget* header = headerBuilder_ ? headerBuilder_(day, headerRow_) : nullptr;
        if (!header)
            header = new QWidget(headerRow_);
        setShown(header, true);
        headers_.append(header);
    }
}

void ScheduleTimeline::buildInView()
{
    if (columns_.isEmpty())
        return;
    // The hours in view and two more above and below: a short scroll or a jump's first frames find
    // their tiles built.
    const int margin = int(std::round(timeline::pixelsPerMinute() * 120));
    const int top = verticalOffset() - margin;
    const int bottom = verticalOffset() + vertical_->viewport()->height() + margin;
    for (QWidget* column : std::as_const(columns_))
        static_cast<DayColumn*>(column)->buildWithin(top, bottom);
}

QList<ScheduleTimeline::Place> ScheduleTimeline::places() const
{
    QList<Place> result;
    for (qsizetype i = 0; i < columns_.size(); ++i) {
        const auto* column = static_cast<const DayColumn*>(columns_.at(i));
        for (const TileSlot& slot : column->tileSlots())
            result.append(Place{days_.at(i).date, slot.placement.entry.key(), slot.box.translated(column->pos()),
                                slot.look, bool(slot.tile)});
    }
    return result;
}

TimelineTile* ScheduleTimeline::tile(const QString& date, const QString& entryKey)
{
    for (qsizetype i = 0; i < columns_.size(); ++i) {
        if (days_.at(i).date != date)
            continue;
        auto* column = static_cast<DayColumn*>(columns_.at(i));
        const int slot = column->indexOf(entryKey);
        return slot < 0 ? nullptr : column->build(slot);
    }
    return nullptr;
}

void ScheduleTimeline::relayout()
{
    const int count = std::max<int>(1, int(days_.size()));
    const int available = availableWidth();
    const int minimum = count == 1 ? timeline::kMinimumDayWidth : timeline::kMinimumWeekDayWidth;
    columnWidth_ = std::max(available / count, std::max(minimum, widestCluster_ * timeline::kSideBySideWidth));
    wide_ = count * columnWidth_ > available + 1;
    setShown(wideNote_, wide_);
    setShown(horizontalBar_, wide_);
    setShown(barIndent_, wide_);

    surface_->setFixedSize(count * columnWidth_, timeline::bodyHeight());
    headerRow_->setFixedWidth(count * columnWidth_);
    int headerHeight = 0;
    for (QWidget* header : headers_)
        headerHeight = std::max(headerHeight, header->heightForWidth(columnWidth_) > 0 ? header->heightForWidth(columnWidth_)
                                                                                     : header->sizeHint().height());
    headerRow_->setFixedHeight(std::max(headerHeight, 24));
    header_->setFixedHeight(std::max(headerHeight, 24));
    for (qsizetype i = 0; i < headers_.size(); ++i)
        headers_.at(i)->setGeometry(int(i) * columnWidth_, 0, columnWidth_, std::max(headerHeight, 24));

    for (qsizetype i = 0; i < columns_.size(); ++i) {
        auto* column = static_cast<DayColumn*>(columns_.at(i));
        column->setGeometry(int(i) * columnWidth_, 0, columnWidth_, timeline::bodyHeight());
        column->place(columnWidth_);
    }

    // The viewport: 0.6 of the window's height, between 330 and 620.
    const int windowHeight = window() ? window()->height() : 780;
    vertical_->setFixedHeight(std::clamp(int(0.6 * windowHeight), 330, 620));
    syncHeader();
    buildInView();
}

void ScheduleTimeline::syncHeader()
{
    QScrollBar* target = header_->horizontalScrollBar();
    const int value = std::clamp(horizontal_->horizontalScrollBar()->value(), 0, target->maximum());
    if (target->value() != value)
        target->setValue(value);
}

void ScheduleTimeline::jumpTo(int offset)
{
    QScrollBar* bar = vertical_->verticalScrollBar();
    offsetPlaced_ = true;
    const int target = std::clamp(offset, 0, bar->maximum());
    if (jump_)
        jump_->stop();
    else {
        jump_ = new QVariantAnimation(this);
        jump_->setDuration(timeline::kJumpMs);
        jump_->setEasingCurve(QEasingCurve::OutCubic);
        connect(jump_, &QVariantAnimation::valueChanged, bar, [bar](const QVariant& value) { bar->setValue(value.toInt()); });
    }
    jump_->setStartValue(bar->value());
    jump_->setEndValue(target);
    jump_->start();
}

void ScheduleTimeline::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ScheduleTimeline::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    relayout();
    // Once more after the frame, when the scroll areas know their final sizes.
    QTimer::singleShot(0, this, [self = QPointer<ScheduleTimeline>(this)] {
        if (self && self->isVisible())
            self->syncHeader();
    });
}

bool ScheduleTimeline::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // The header never scrolls by itself.
        if (watched == header_->viewport())
            return true;
        // The columns take only sideways wheel turns; the rest scrolls the body vertically.
        if (watched == horizontal_->viewport()) {
            const QPoint delta = wheel->angleDelta();
            if (std::abs(delta.x()) > std::abs(delta.y())) {
                QScrollBar* bar = horizontal_->horizontalScrollBar();
                bar->setValue(bar->value() - delta.x() / 2);
                return true;
            }
            QCoreApplication::sendEvent(vertical_->verticalScrollBar(), event);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace velorin
