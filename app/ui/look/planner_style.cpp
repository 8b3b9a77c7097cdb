#include "ui/look/planner_style.h"

#include "ui/look/looks.h"
#include "ui/look/theme.h"
#include "ui/look/wheel_guard.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEngine>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyleOption>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <optional>

namespace velorin::theme {

namespace {

Q_LOGGING_CATEGORY(lcLook, "velorin.look")

using State = QStyle::State;
using looks::SegmentPlace;

// A look the kit set on the widget: a dynamic property. Asked for by name, a property is first
// looked for among the declared ones of all the widget's classes, and the style asks many times
// per frame, mostly of widgets without it.
QVariant kitProperty(const QWidget* widget, const char* name)
{
    if (!widget)
        return {};
    const QList<QByteArray> names = widget->dynamicPropertyNames();
    const bool set = std::any_of(names.cbegin(), names.cend(), [name](const QByteArray& each) { return each == name; });
    return set ? widget->property(name) : QVariant();
}

bool flag(const QWidget* widget, const char* name) { return kitProperty(widget, name).toBool(); }

QString word(const QWidget* widget, const char* name) { return kitProperty(widget, name).toString(); }

// The kit's kind the widget's property names, or none when it names none or one the style does
// not know (polish logs that once).
template <typename Kind>
std::optional<Kind> kitValue(const QWidget* widget, const char* property)
{
    const QString name = word(widget, property);
    return name.isEmpty() ? std::nullopt : looks::kindNamed<Kind>(name);
}

ButtonKind buttonKindOf(const QWidget* widget)
{
    return kitValue<ButtonKind>(widget, "kind").value_or(ButtonKind::Tonal);
}

// A value of a kit property that names no kind: logged once for each widget name and value, and
// drawn in the default look.
template <typename Kind>
void checkKitValue(const QWidget* widget, const char* property)
{
    const QString name = word(widget, property);
    if (name.isEmpty() || looks::kindNamed<Kind>(name))
        return;
    static QSet<QString> logged;
    const QString key = widget->objectName() + QLatin1Char('\n') + QLatin1String(property) + QLatin1Char('=') + name;
    if (logged.contains(key))
        return;
    logged.insert(key);
    qCWarning(lcLook, "Unknown %s \"%s\" on the widget \"%s\" (%s): drawn in the default look.", property,
              qUtf8Printable(name), qUtf8Printable(widget->objectName()), widget->metaObject()->className());
}

// A widget under a style sheet (the program sets none; a test's window may): the sheet's
// colours come in the option's palette and win over the theme's.
bool sheetInForce(const QStyle* style, const QWidget* widget)
{
    return widget && widget->style() != style;
}

// Corner radii: top left, top right, bottom right, bottom left.
struct Corners {
    int topLeft = 0;
    int topRight = 0;
    int bottomRight = 0;
    int bottomLeft = 0;
};

Corners allCorners(int radius) { return {radius, radius, radius, radius}; }

// Radii that do not fit the rectangle are dropped in pairs, as the style sheet did.
Corners fitted(const QRect& rect, Corners c)
{
    if (c.topLeft + c.topRight > rect.width())
        c.topLeft = c.topRight = 0;
    if (c.bottomLeft + c.bottomRight > rect.width())
        c.bottomLeft = c.bottomRight = 0;
    if (c.topLeft + c.bottomLeft > rect.height())
        c.topLeft = c.bottomLeft = 0;
    if (c.topRight + c.bottomRight > rect.height())
        c.topRight = c.bottomRight = 0;
    return c;
}

QPainterPath roundedPath(const QRectF& r, const Corners& c)
{
    QPainterPath path;
    path.moveTo(r.left() + c.topLeft, r.top());
    path.lineTo(r.right() - c.topRight, r.top());
    if (c.topRight > 0)
        path.arcTo(QRectF(r.right() - 2 * c.topRight, r.top(), 2 * c.topRight, 2 * c.topRight), 90, -90);
    path.lineTo(r.right(), r.bottom() - c.bottomRight);
    if (c.bottomRight > 0)
        path.arcTo(QRectF(r.right() - 2 * c.bottomRight, r.bottom() - 2 * c.bottomRight, 2 * c.bottomRight,
                          2 * c.bottomRight),
                   0, -90);
    path.lineTo(r.left() + c.bottomLeft, r.bottom());
    if (c.bottomLeft > 0)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * c.bottomLeft, 2 * c.bottomLeft, 2 * c.bottomLeft), 270, -90);
    path.lineTo(r.left(), r.top() + c.topLeft);
    if (c.topLeft > 0)
        path.arcTo(QRectF(r.left(), r.top(), 2 * c.topLeft, 2 * c.topLeft), 180, -90);
    path.closeSubpath();
    return path;
}

// A filled, bordered, rounded rectangle: the box model the looks are made of.
struct Box {
    QColor fill = Qt::transparent;
    QColor border = Qt::transparent;
    QMargins borders;
    Corners corners;
};

// What of the device the painter can still change, in the painter's coordinates: none when that
// is not known (a device that is not painted in pixels, a painter that turns what it draws).
std::optional<QRect> drawableArea(QPainter* painter)
{
    QPaintEngine* engine = painter->paintEngine();
    // What the engine paints on: for a widget, the window's buffer it is redirected to.
    QPaintDevice* target = engine ? engine->paintDevice() : nullptr;
    const QTransform& toDevice = painter->deviceTransform();
    if (!target || engine->type() != QPaintEngine::Raster || toDevice.type() > QTransform::TxScale ||
        !toDevice.isInvertible())
        return std::nullopt;
    QRect area(0, 0, target->width(), target->height());
    if (const QRegion system = engine->systemClip(); !system.isEmpty())
        area &= system.boundingRect();
    QRectF shown = toDevice.inverted().mapRect(QRectF(area));
    if (painter->hasClipping())
        shown &= painter->clipBoundingRect();
    return shown.toAlignedRect();
}

// A box far larger than what can show of it (the card of a long page seen through its window) is
// drawn as far as it shows: its sides beyond that are cut off straight, with their corners and
// edges, a few pixels out of sight, so that every pixel that can change comes out as it would.
// Cutting spares the antialiased fill the whole length of its edges.
void cutToArea(QPainter* painter, QRect& rect, Corners& c, QMargins& borders)
{
    const std::optional<QRect> area = drawableArea(painter);
    if (!area || area->isEmpty())
        return;
    const int reach = std::max({c.topLeft, c.topRight, c.bottomRight, c.bottomLeft, borders.left(),
                                borders.top(), borders.right(), borders.bottom()}) +
                      4;
    const QRect keep = area->adjusted(-reach, -reach, reach, reach);
    if (rect.top() < keep.top()) {
        rect.setTop(keep.top());
        c.topLeft = c.topRight = 0;
        borders.setTop(0);
    }
    if (rect.bottom() > keep.bottom()) {
        rect.setBottom(keep.bottom());
        c.bottomLeft = c.bottomRight = 0;
        borders.setBottom(0);
    }
    if (rect.left() < keep.left()) {
        rect.setLeft(keep.left());
        c.topLeft = c.bottomLeft = 0;
        borders.setLeft(0);
    }
    if (rect.right() > keep.right()) {
        rect.setRight(keep.right());
        c.topRight = c.bottomRight = 0;
        borders.setRight(0);
    }
}

void paintBox(QPainter* painter, const QRect& whole, const Box& box)
{
    if (whole.isEmpty())
        return;
    Corners c = fitted(whole, box.corners);
    // Rounded fills reach to the middle of the border, square ones to its outer edge.
    const bool rounded = c.topLeft + c.topRight + c.bottomRight + c.bottomLeft != 0;
    QRect rect = whole;
    QMargins b = box.borders;
    if (rounded || !b.isNull())
        cutToArea(painter, rect, c, b);
    if (rect.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    if (box.fill.alpha() > 0) {
        if (!rounded) {
            painter->fillRect(rect, box.fill);
        } else {
            const QMarginsF half(b.left() / 2.0, b.top() / 2.0, b.right() / 2.0, b.bottom() / 2.0);
            const auto less = [](int radius, int width) { return std::max(0, radius - width / 2); };
            const Corners inside{less(c.topLeft, std::max(b.left(), b.top())),
                                 less(c.topRight, std::max(b.right(), b.top())),
                                 less(c.bottomRight, std::max(b.right(), b.bottom())),
                                 less(c.bottomLeft, std::max(b.left(), b.bottom()))};
            painter->fillPath(roundedPath(QRectF(rect).marginsRemoved(half), inside), box.fill);
        }
    }
    if (box.border.alpha() > 0 && !b.isNull()) {
        const Corners inner{std::max(0, c.topLeft - std::max(b.left(), b.top())),
                            std::max(0, c.topRight - std::max(b.right(), b.top())),
                            std::max(0, c.bottomRight - std::max(b.right(), b.bottom())),
                            std::max(0, c.bottomLeft - std::max(b.left(), b.bottom()))};
        QPainterPath ring = roundedPath(QRectF(rect), c);
        ring.addPath(roundedPath(QRectF(rect).marginsRemoved(QMarginsF(b)), inner));
        ring.setFillRule(Qt::OddEvenFill);
        painter->fillPath(ring, box.border);
    }
    painter->restore();
}

QMargins even(int horizontal, int vertical) { return {horizontal, vertical, horizontal, vertical}; }

QMargins scaledMargins(const QMargins& m)
{
    return {scaled(m.left()), scaled(m.top()), scaled(m.right()), scaled(m.bottom())};
}

QColor hoverTint() { return withAlpha(kPrimary, 20); }

// Buttons ----------------------------------------------------------------------------------

// The look of a push button in one state: its box, the room inside it and its text.
struct ButtonLook {
    Box box;
    QMargins padding;
    QColor text;
    bool alignLeft = false;
};

ButtonLook segmentLook(SegmentPlace place, State state)
{
    ButtonLook look;
    look.box.fill = kSurface;
    look.box.border = kOutline;
    look.box.borders = QMargins(1, 1, 1, 1);
    look.text = kOnSurface;
    look.padding = even(16, 8);
    const int round = scaled(18);
    switch (place) {
    case SegmentPlace::First:
        look.box.corners = {round, 0, 0, round};
        look.box.borders.setRight(0);
        break;
    case SegmentPlace::Middle: look.box.borders.setRight(0); break;
    case SegmentPlace::Last: look.box.corners = {0, round, round, 0}; break;
    case SegmentPlace::Only: look.box.corners = allCorners(round); break;
    }
    if (state & QStyle::State_MouseOver)
        look.box.fill = hoverTint();
    if (state & QStyle::State_On) {
        look.box.fill = kSecondaryContainer;
        look.text = kOnSecondaryContainer;
    }
    if (!(state & QStyle::State_Enabled)) {
        look.text = kDisabledContent;
        look.box.border = kOutlineVariant;
        look.box.fill = kSurface;
    }
    if (state & QStyle::State_HasFocus) {
        // The wider ring takes from the padding, so the switch keeps its size.
        look.box.border = kPrimary;
        look.box.borders = QMargins(2, 2, 2, 2);
        look.padding = even(15, 7);
        if (place == SegmentPlace::First || place == SegmentPlace::Middle)
            look.padding.setRight(14);
    }
    return look;
}

bool hovered(State state) { return state & QStyle::State_MouseOver; }

// A rounded button with a 2 px border, transparent until it is the focus ring (in the ring's
// colour); disabled, it shows the disabled fill and text.
ButtonLook rounded(State state, const QColor& fill, const QColor& text, const QMargins& padding, const QColor& ring,
                   const QColor& disabledFill = withAlpha(kOnSurface, 30))
{
    ButtonLook look;
    look.box = Box{fill, Qt::transparent, QMargins(2, 2, 2, 2), allCorners(scaled(kCornerRadius))};
    look.text = text;
    look.padding = padding;
    if (!(state & QStyle::State_Enabled)) {
        look.box.fill = disabledFill;
        look.text = kDisabledContent;
    } else if (state & QStyle::State_HasFocus) {
        look.box.border = ring;
    }
    return look;
}

// One function per kind. Filled buttons inside dialogs and rows (compact) are as tall as the
// other buttons; the filled kinds get a light ring inside their edge, which the primary would not
// show.
ButtonLook tonalLook(State state, bool compact)
{
    return rounded(state, hovered(state) ? kSecondaryContainer.darker(105) : kSecondaryContainer,
                   kOnSecondaryContainer, compact ? even(18, 8) : even(16, 8), kPrimary);
}

ButtonLook filledLook(State state, bool compact)
{
    QColor fill = hovered(state) ? kPrimary.lighter(112) : kPrimary;
    if (state & QStyle::State_Sunken)
        fill = kPrimary.darker(112);
    return rounded(state, fill, kOnPrimary, compact ? even(18, 8) : even(20, 16), kPrimaryContainer);
}

// A 1 px outline; the focus ring is 2 px wide and takes the extra pixel from the padding.
ButtonLook outlinedLook(State state, bool compact)
{
    const bool focused = (state & QStyle::State_HasFocus) && (state & QStyle::State_Enabled);
    ButtonLook look = rounded(state, hovered(state) ? hoverTint() : QColor(Qt::transparent), kPrimary,
                              compact ? even(19, 9) : even(21, 17), kPrimary);
    if (focused) {
        look.padding = compact ? even(18, 8) : even(20, 16);
        return look;
    }
    // Disabled, the outline goes but its width stays, so the button keeps its size.
    look.box.borders = QMargins(1, 1, 1, 1);
    if (state & QStyle::State_Enabled)
        look.box.border = kOutline;
    return look;
}

ButtonLook textLook(State state, bool compact, const QColor& text, const QColor& hover)
{
    return rounded(state, hovered(state) ? hover : QColor(Qt::transparent), text, compact ? even(18, 8) : even(10, 8),
                   kPrimary, Qt::transparent);
}

ButtonLook dangerLook(State state, bool compact)
{
    return rounded(state, hovered(state) ? kError.lighter(112) : kError, kOnPrimary,
                   compact ? even(18, 8) : even(16, 8), kErrorContainer);
}

// An outlined row whose text starts at the left; the focus ring takes its pixel from the padding.
ButtonLook entryLook(State state)
{
    ButtonLook look = outlinedLook(state, true);
    look.alignLeft = true;
    look.padding = look.box.borders.top() > 1 ? even(13, 9) : even(14, 10);
    return look;
}

// The entries of a menu dialog look like a menu's items.
ButtonLook menuEntryLook(State state)
{
    ButtonLook look;
    look.box.borders = QMargins(2, 2, 2, 2);
    look.text = kOnSurface;
    look.padding = QMargins(16, 8, 24, 8);
    look.alignLeft = true;
    if (state & (QStyle::State_MouseOver | QStyle::State_HasFocus))
        look.box.fill = kSecondaryContainer;
    if (state & QStyle::State_HasFocus)
        look.box.border = kPrimary;
    if (!(state & QStyle::State_Enabled)) {
        look.box.fill = Qt::transparent;
        look.box.border = Qt::transparent;
        look.text = kDisabledContent;
    }
    return look;
}

ButtonLook kindLook(ButtonKind kind, State state, bool compact)
{
    switch (kind) {
    case ButtonKind::Tonal: return tonalLook(state, compact);
    case ButtonKind::Filled: return filledLook(state, compact);
    case ButtonKind::Outlined: return outlinedLook(state, compact);
    case ButtonKind::Text: return textLook(state, compact, kPrimary, hoverTint());
    case ButtonKind::Danger: return dangerLook(state, compact);
    case ButtonKind::DangerText: return textLook(state, compact, kError, withAlpha(kError, 20));
    case ButtonKind::Entry: return entryLook(state);
    case ButtonKind::MenuEntry: return menuEntryLook(state);
    }
    return tonalLook(state, compact);
}

// Segments by their place, the other buttons by their kind (tonal without one).
ButtonLook buttonLook(const QWidget* widget, State state)
{
    ButtonLook look;
    if (const std::optional<SegmentPlace> place = kitValue<SegmentPlace>(widget, "segment"))
        look = segmentLook(*place, state);
    else
        look = kindLook(buttonKindOf(widget), state, flag(widget, "compact"));
    if (flag(widget, "deadlineTitle")) {
        look.alignLeft = true;
        look.padding.setLeft(0);
    }
    look.padding = scaledMargins(look.padding);
    return look;
}

bool themedPushButton(const QWidget* widget) { return qobject_cast<const QPushButton*>(widget); }

// The month, year and arrow buttons of a calendar's navigation bar.
bool calendarButton(const QWidget* widget)
{
    return widget && widget->parentWidget()
           && widget->parentWidget()->objectName() == QLatin1String("qt_calendar_navigationbar");
}

// Icon buttons (round), section headers and a calendar's buttons: transparent, tinted on hover
// and focus.
bool themedToolButton(const QWidget* widget)
{
    return flag(widget, "iconButton") || flag(widget, "sectionHeader") || calendarButton(widget);
}

bool hasMenu(const QWidget* widget)
{
    const auto* tool = qobject_cast<const QToolButton*>(widget);
    return tool && tool->menu();
}

struct ToolLook {
    Box box;
    QMargins padding;
};

ToolLook toolLook(const QWidget* widget, State state)
{
    ToolLook look;
    const bool icon = flag(widget, "iconButton");
    look.box.borders = QMargins(2, 2, 2, 2);
    look.box.corners = allCorners(scaled(icon ? 18 : kCornerRadius));
    look.padding = scaledMargins(icon ? even(4, 4) : even(2, 6));
    if (calendarButton(widget)) {
        // A drop-down's arrow stands right of the month's name, centred on it.
        look.padding = scaledMargins(QMargins(4, 4, hasMenu(widget) ? 24 : 4, 4));
    }
    if (state & (QStyle::State_MouseOver | QStyle::State_HasFocus))
        look.box.fill = hoverTint();
    if (state & QStyle::State_HasFocus)
        look.box.border = kPrimary;
    return look;
}

// Fields -----------------------------------------------------------------------------------

bool isField(const QWidget* widget)
{
    // Read-only text shown on the page (a course's page) is no field.
    if (flag(widget, "bare"))
        return false;
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
           || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)
           || qobject_cast<const QComboBox*>(widget);
}

// Text fields: filled, rounded, a thin line while enabled, the primary colour with focus; a
// disabled field keeps a faint frame and tint, so it still reads as a field.
Box fieldBox(const QWidget* widget, State state)
{
    Box box;
    box.fill = kFieldFill;
    box.border = kFieldBorder;
    box.borders = QMargins(1, 1, 1, 1);
    box.corners = allCorners(scaled(kCornerRadius));
    if (state & QStyle::State_HasFocus)
        box.border = kPrimary;
    if (!(state & QStyle::State_Enabled)) {
        box.border = kDivider;
        box.fill = withAlpha(kOnSurface, 10);
    }
    // Fields whose text does not parse.
    if (flag(widget, "invalid") && qobject_cast<const QLineEdit*>(widget))
        box.border = kError;
    return box;
}

QMargins fieldRoom() { return QMargins(1, 1, 1, 1) + scaledMargins(even(12, 10)); }

// The widget's state as a style option would give it.
State stateOf(const QWidget* widget)
{
    State state = QStyle::State_None;
    if (widget->isEnabled())
        state |= QStyle::State_Enabled;
    if (widget->hasFocus())
        state |= QStyle::State_HasFocus;
    if (widget->underMouse())
        state |= QStyle::State_MouseOver;
    return state;
}

// Frames and panels ------------------------------------------------------------------------

// The box of each kind of frame.
Box panelLook(PanelKind kind, const QWidget* widget, State state)
{
    const QMargins line(1, 1, 1, 1);
    switch (kind) {
    case PanelKind::Page: return Box{kPageBackground, Qt::transparent, QMargins(), Corners{}};
    case PanelKind::Card: {
        Box box{kSurface, kDivider, line, allCorners(scaled(kCardRadius))};
        // Clickable cards show where a click goes.
        if (flag(widget, "clickable") && (state & QStyle::State_MouseOver))
            box.border = kOutlineVariant;
        return box;
    }
    case PanelKind::ChosenCard:
        return Box{kSurface, kPrimary, QMargins(2, 2, 2, 2), allCorners(scaled(kCardRadius))};
    case PanelKind::Tile:
        return Box{widget->palette().color(QPalette::Window), Qt::transparent, QMargins(), allCorners(scaled(8))};
    case PanelKind::DeadlineOpen: return Box{kDeadlineOpen, Qt::transparent, QMargins(), allCorners(scaled(12))};
    case PanelKind::DeadlineCancelled:
        return Box{kDeadlineCancelled, Qt::transparent, QMargins(), allCorners(scaled(12))};
    case PanelKind::Timeline: return Box{kSurface, kTimelineBorder, line, allCorners(scaled(8))};
    case PanelKind::SnackBar: return Box{kInverseSurface, Qt::transparent, QMargins(), allCorners(scaled(8))};
    case PanelKind::Divider: return Box{kDivider, Qt::transparent, QMargins(), Corners{}};
    case PanelKind::Popup: return Box{kSurface, kOutlineVariant, line, Corners{}};
    }
    return Box{};
}

// A plain opaque box in the colour a widget fills itself with: Qt has just filled the same pixels
// with it (a scroll area's page fills itself), and a page-sized fill done twice costs a frame
// much of its time.
bool filledAlready(const QWidget* widget, const Box& box)
{
    if (!widget || !widget->autoFillBackground() || box.fill.alpha() != 255 ||
        box.corners.topLeft + box.corners.topRight + box.corners.bottomRight + box.corners.bottomLeft != 0 ||
        (box.border.alpha() > 0 && !box.borders.isNull()))
        return false;
    const QBrush& own = widget->palette().brush(widget->backgroundRole());
    return own.style() == Qt::SolidPattern && own.color() == box.fill;
}

// The boxes the kit's frames are drawn in, or none for a frame the theme leaves alone.
std::optional<Box> panelBox(const QWidget* widget, State state)
{
    const std::optional<PanelKind> kind = kitValue<PanelKind>(widget, "panel");
    if (!kind)
        return std::nullopt;
    return panelLook(*kind, widget, state);
}

// The width of a frame's drawn edge, for the frames whose edge the theme draws.
std::optional<QMargins> frameEdge(const QWidget* widget)
{
    if (!widget)
        return std::nullopt;
    if (qobject_cast<const QScrollArea*>(widget))
        return QMargins();
    if (isField(widget) && qobject_cast<const QAbstractScrollArea*>(widget))
        return fieldRoom();
    if (flag(widget, "pickerColumn"))
        return QMargins(2, 2, 2, 2);
    if (qobject_cast<const QFrame*>(widget)) {
        if (const std::optional<Box> box = panelBox(widget, QStyle::State_Enabled))
            return box->borders;
    }
    return std::nullopt;
}

// Fonts and colours set on a widget the way a style sheet would: over what its code asked for.
void useFont(QWidget* widget, int pixels, std::optional<QFont::Weight> weight, bool struckOut = false)
{
    QFont font = widget->font();
    font.setPixelSize(scaled(pixels));
    if (weight)
        font.setWeight(drawnWeight(*weight));
    font.setStrikeOut(struckOut);
    if (font != widget->font() || !(widget->font().resolveMask() & QFont::SizeResolved))
        widget->setFont(font);
}

void useColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour)
{
    setColour(widget, role, colour);
}

// The text roles of labels (setTextRole).
void polishLabel(QLabel* label)
{
    if (const std::optional<TextRole> role = kitValue<TextRole>(label, "textRole")) {
        const looks::RoleLook look = looks::roleLook(*role);
        useFont(label, look.pixels, looks::labelWeight(label, *role), look.struckOut);
        useColour(label, QPalette::WindowText, look.colour);
    }
    if (flag(label, "deadlineOverdue"))
        useColour(label, QPalette::WindowText, kWarning);
    if (kitValue<PanelKind>(label->parentWidget(), "panel") == PanelKind::SnackBar) {
        useFont(label, kBodyMedium, std::nullopt);
        useColour(label, QPalette::WindowText, kInverseOnSurface);
    }
}

void polishPushButton(QPushButton* button)
{
    const bool entry = buttonKindOf(button) == ButtonKind::MenuEntry;
    useFont(button, kBodyMedium, entry ? QFont::Normal : QFont::Medium);
    // What the button's own painting reads (the kit's wrapping button draws its text itself).
    const ButtonLook normal = buttonLook(button, QStyle::State_Enabled);
    QPalette palette = button->palette();
    palette.setColor(QPalette::Active, QPalette::ButtonText, normal.text);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, normal.text);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, kDisabledContent);
    if (palette != button->palette())
        button->setPalette(palette);
}

void polishField(QWidget* field)
{
    // The field's colour stays readable while disabled; the selection is the primary colour.
    QPalette palette = field->palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, kOnSurface);
    palette.setColor(QPalette::PlaceholderText, withAlpha(kOnSurface, 128));
    palette.setColor(QPalette::Active, QPalette::Base, kFieldFill);
    palette.setColor(QPalette::Inactive, QPalette::Base, kFieldFill);
    palette.setColor(QPalette::Disabled, QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Highlight, kPrimary);
    palette.setColor(QPalette::HighlightedText, kOnPrimary);
    if (palette != field->palette())
        field->setPalette(palette);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(field))
        area->viewport()->setAutoFillBackground(false);
}

// A frame whose edge width the theme gives measures it again.
void remeasureFrame(QWidget* widget)
{
    if (auto* frame = qobject_cast<QFrame*>(widget))
        frame->setFrameStyle(frame->frameStyle());
}

void polishItemView(QAbstractItemView* view)
{
    if (flag(view, "pickerColumn")) {
        remeasureFrame(view);
    } else if (view->parentWidget() && view->parentWidget()->inherits("QComboBoxPrivateContainer")) {
        // The list of a drop-down: the chosen entry in the secondary container.
        QPalette palette = view->palette();
        palette.setColor(QPalette::Base, kSurface);
        palette.setColor(QPalette::Highlight, kSecondaryContainer);
        palette.setColor(QPalette::HighlightedText, kOnSecondaryContainer);
        view->setPalette(palette);
    }
}

void polishPanel(QWidget* widget, PanelKind panel)
{
    widget->setAttribute(Qt::WA_StyledBackground);
    // The style paints the page's colour: a scroll area's page that also fills itself would
    // count as opaque, and the page under it would never be painted (the start waits for
    // that paint to count the first page as drawn).
    if (panel == PanelKind::Page)
        widget->setAutoFillBackground(false);
    // A line as thick as the text is large, as the style sheet drew it.
    if (panel == PanelKind::Divider)
        widget->setFixedHeight(scaled(1));
    if (flag(widget, "clickable"))
        widget->setAttribute(Qt::WA_Hover);
    remeasureFrame(widget);
}

} // namespace

void PlannerStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    // Fields the wheel changes change only while focused.
    guardWheel(widget);
    checkKitValue<ButtonKind>(widget, "kind");
    checkKitValue<PanelKind>(widget, "panel");
    checkKitValue<TextRole>(widget, "textRole");
    checkKitValue<SegmentPlace>(widget, "segment");
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        if (button->focusPolicy() == Qt::StrongFocus)
            button->setFocusPolicy(Qt::TabFocus);
        polishPushButton(button);
        return;
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        // Qt gives a tooltip its frame width (6 px) all round; beside the text it keeps 8 px.
        if (label->inherits("QTipLabel")) {
            const int side = scaled(8) - pixelMetric(PM_ToolTipLabelFrameWidth) - 1;
            label->setContentsMargins(side, 0, side, 0);
        }
        polishLabel(label);
        return;
    }
    if (isField(widget)) {
        polishField(widget);
        remeasureFrame(widget);
        return;
    }
    if (flag(widget, "sectionHeader")) {
        useFont(widget, kTitleMedium, QFont::DemiBold);
        useColour(widget, QPalette::ButtonText, kOnSurface);
        return;
    }
    if (qobject_cast<QDialog*>(widget)) {
        // Dialogs: the page surface; popups (confirmations, pickers) get a visible edge.
        useColour(widget, QPalette::Window, kSurface);
        if (panelBox(widget, QStyle::State_Enabled))
            widget->setAttribute(Qt::WA_StyledBackground);
        return;
    }
    if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
        // A thin progress line.
        bar->setFixedHeight(scaled(4));
        return;
    }
    if (auto* area = qobject_cast<QScrollArea*>(widget)) {
        area->viewport()->setAutoFillBackground(false);
        remeasureFrame(area);
        return;
    }
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
        useColour(menu, QPalette::Window, kSurface);
        return;
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        polishItemView(view);
        return;
    }
    if (const std::optional<PanelKind> panel = kitValue<PanelKind>(widget, "panel"))
        polishPanel(widget, *panel);
}

void PlannerStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    switch (element) {
    case PE_Widget:
        if (const std::optional<Box> box = panelBox(widget, option->state)) {
            if (!filledAlready(widget, *box))
                paintBox(painter, option->rect, *box);
            return;
        }
        break;
    case PE_PanelLineEdit:
        if (qobject_cast<const QLineEdit*>(widget) && !qobject_cast<const QAbstractSpinBox*>(widget->parentWidget())
            && !qobject_cast<const QComboBox*>(widget->parentWidget())) {
            if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option); frame && frame->lineWidth > 0)
                paintBox(painter, option->rect, fieldBox(widget, option->state));
            return;
        }
        break;
    case PE_FrameLineEdit:
        if (qobject_cast<const QLineEdit*>(widget))
            return;
        break;
    case PE_FrameFocusRect:
        // The theme's rings show the focus of the controls it draws.
        if (themedPushButton(widget) || themedToolButton(widget) || isField(widget))
            return;
        break;
    case PE_PanelMenu:
        paintBox(painter, option->rect, Box{kSurface, kOutlineVariant, QMargins(1, 1, 1, 1), allCorners(scaled(8))});
        return;
    case PE_FrameMenu:
        return;
    case PE_PanelTipLabel:
        painter->fillRect(option->rect, kOnSurface);
        return;
    case PE_IndicatorArrowDown:
        if (qobject_cast<const QComboBox*>(widget)) {
            const int size = scaled(20);
            const QRect where(option->rect.center() - QPoint(size / 2, size / 2), QSize(size, size));
            QIcon(QStringLiteral(":/velorin/icons/keyboard_arrow_down.svg"))
                .paint(painter, where, Qt::AlignCenter,
                       option->state & State_Enabled ? QIcon::Normal : QIcon::Disabled);
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// A push button's bevel in its kind's box and its label in its kind's text colour.
bool PlannerStyle::drawPushButton(ControlElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const
{
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (!button || !themedPushButton(widget))
        return false;
    if (element == CE_PushButton) {
        proxy()->drawControl(CE_PushButtonBevel, button, painter, widget);
        QStyleOptionButton label(*button);
        label.rect = proxy()->subElementRect(SE_PushButtonContents, button, widget);
        proxy()->drawControl(CE_PushButtonLabel, &label, painter, widget);
        return true;
    }
    const ButtonLook look = buttonLook(widget, option->state);
    if (element == CE_PushButtonBevel) {
        paintBox(painter, option->rect, look.box);
        return true;
    }
    QStyleOptionButton label(*button);
    if (!sheetInForce(this, widget))
        label.palette.setColor(QPalette::ButtonText, look.text);
    label.features &= ~QStyleOptionButton::HasMenu;
    if (look.alignLeft) {
        // The icon, then the text, from the left edge.
        QRect text = label.rect;
        if (!label.icon.isNull()) {
            const QRect icon(QPoint(text.left(), text.center().y() - label.iconSize.height() / 2), label.iconSize);
            label.icon.paint(painter, icon, Qt::AlignCenter,
                             label.state & State_Enabled ? QIcon::Normal : QIcon::Disabled);
            text.setLeft(icon.right() + 1 + scaled(4));
        }
        proxy()->drawItemText(painter, text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, label.palette,
                              label.state & State_Enabled, label.text, QPalette::ButtonText);
        return true;
    }
    QProxyStyle::drawControl(element, &label, painter, widget);
    return true;
}

namespace {

void drawProgress(QStyle::ControlElement element, const QStyleOption* option, QPainter* painter)
{
    if (element == QStyle::CE_ProgressBarGroove) {
        paintBox(painter, option->rect, Box{kSecondaryContainer, Qt::transparent, QMargins(), allCorners(scaled(2))});
        return;
    }
    const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
    if (element != QStyle::CE_ProgressBarContents || !bar)
        return;
    const qint64 span = qint64(bar->maximum) - bar->minimum;
    QRect chunk = bar->rect;
    if (span > 0) {
        const qint64 done = std::clamp<qint64>(qint64(bar->progress) - bar->minimum, 0, span);
        chunk.setWidth(int(chunk.width() * done / span));
    } else {
        // Busy without a measure: a third of the line, as the style sheet drew it.
        chunk.setWidth(chunk.width() / 3);
    }
    paintBox(painter, chunk, Box{kPrimary, Qt::transparent, QMargins(), allCorners(scaled(2))});
}

// A menu's entry on the surface, the chosen one in the secondary container.
QStyleOptionMenuItem menuEntry(const QStyleOptionMenuItem& item, QPainter* painter)
{
    QStyleOptionMenuItem entry(item);
    if ((item.state & QStyle::State_Selected) && (item.state & QStyle::State_Enabled))
        painter->fillRect(item.rect, kSecondaryContainer);
    entry.state &= ~QStyle::State_Selected;
    entry.palette.setColor(QPalette::Window, Qt::transparent);
    entry.palette.setColor(QPalette::Base, Qt::transparent);
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        entry.palette.setColor(role, kOnSurface);
        entry.palette.setColor(QPalette::Disabled, role, kDisabledContent);
    }
    return entry;
}

} // namespace

void PlannerStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    switch (element) {
    case CE_PushButton:
    case CE_PushButtonBevel:
    case CE_PushButtonLabel:
        if (drawPushButton(element, option, painter, widget))
            return;
        break;
    case CE_ShapedFrame:
        if (isField(widget) && qobject_cast<const QAbstractScrollArea*>(widget)) {
            paintBox(painter, option->rect, fieldBox(widget, stateOf(widget)));
            return;
        }
        if (flag(widget, "pickerColumn")) {
            if (widget->hasFocus())
                paintBox(painter, option->rect,
                         Box{Qt::transparent, kPrimary, QMargins(2, 2, 2, 2), allCorners(scaled(kCornerRadius))});
            return;
        }
        if (frameEdge(widget))
            return;
        break;
    case CE_ProgressBarGroove:
    case CE_ProgressBarContents:
    case CE_ProgressBarLabel:
        drawProgress(element, option, painter);
        return;
    case CE_MenuItem:
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            item && item->menuItemType != QStyleOptionMenuItem::Separator) {
            const QStyleOptionMenuItem entry = menuEntry(*item, painter);
            QProxyStyle::drawControl(element, &entry, painter, widget);
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void PlannerStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                      const QWidget* widget) const
{
    switch (control) {
    case CC_ToolButton:
        if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option); tool && themedToolButton(widget)) {
            const ToolLook look = toolLook(widget, option->state);
            paintBox(painter, option->rect, look.box);
            QStyleOptionToolButton label(*tool);
            label.rect = option->rect.marginsRemoved(look.box.borders + look.padding);
            label.features &= ~(QStyleOptionToolButton::Menu | QStyleOptionToolButton::HasMenu
                                | QStyleOptionToolButton::PopupDelay);
            label.state &= ~(State_Sunken | State_On);
            if (calendarButton(widget))
                label.palette.setColor(QPalette::ButtonText, kOnSurface);
            proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);
            if (calendarButton(widget) && hasMenu(widget)) {
                const int size = scaled(16);
                const QRect inside = option->rect.marginsRemoved(look.box.borders);
                const QRect where(inside.right() - scaled(4) - size, inside.center().y() - size / 2, size, size);
                QIcon(QStringLiteral(":/velorin/icons/keyboard_arrow_down.svg")).paint(painter, where);
            }
            return;
        }
        break;
    case CC_ComboBox:
        if (const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option); box && widget) {
            paintBox(painter, option->rect, fieldBox(widget, option->state));
            if (box->subControls & SC_ComboBoxArrow) {
                QStyleOption arrow(*option);
                arrow.rect = proxy()->subControlRect(CC_ComboBox, box, SC_ComboBoxArrow, widget);
                proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
            }
            return;
        }
        break;
    case CC_ScrollBar:
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            const QRect handle = proxy()->subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
            const bool hovered = (bar->state & State_MouseOver) && (bar->activeSubControls & SC_ScrollBarSlider);
            paintBox(painter, handle, Box{hovered ? kOutline : kOutlineVariant, Qt::transparent, QMargins(),
                                          allCorners(scaled(3))});
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QSize PlannerStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                     const QWidget* widget) const
{
    switch (type) {
    case CT_PushButton:
        if (themedPushButton(widget)) {
            const ButtonLook look = buttonLook(widget, option->state);
            return contents.grownBy(look.box.borders + look.padding);
        }
        break;
    case CT_ToolButton:
        if (themedToolButton(widget)) {
            // Three pixels more each way, as the style sheet gave tool buttons.
            const ToolLook look = toolLook(widget, option->state);
            return contents.grownBy(look.box.borders + look.padding) + QSize(3, 3);
        }
        break;
    case CT_ScrollBar:
        // As long as the style sheet measured it: its margins counted twice along the bar.
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            const int extent = pixelMetric(PM_ScrollBarExtent, option, widget);
            const int along = 4 * scaled(2);
            return bar->orientation == Qt::Horizontal ? QSize(contents.width() + along, extent)
                                                      : QSize(extent, contents.height() + along);
        }
        break;
    case CT_LineEdit:
        if (qobject_cast<const QLineEdit*>(widget) && !qobject_cast<const QAbstractSpinBox*>(widget->parentWidget())
            && !qobject_cast<const QComboBox*>(widget->parentWidget()))
            return contents.grownBy(fieldRoom());
        break;
    case CT_ComboBox:
        if (widget)
            return contents.grownBy(fieldRoom()) + QSize(scaled(32) + 2, 0);
        break;
    default:
        break;
    }
    return QProxyStyle::sizeFromContents(type, option, contents, widget);
}

QRect PlannerStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    switch (element) {
    case SE_PushButtonContents:
        if (themedPushButton(widget)) {
            const ButtonLook look = buttonLook(widget, option->state);
            return option->rect.marginsRemoved(look.box.borders + look.padding);
        }
        break;
    case SE_PushButtonFocusRect:
        if (themedPushButton(widget))
            return option->rect;
        break;
    case SE_LineEditContents:
        if (qobject_cast<const QLineEdit*>(widget) && !qobject_cast<const QAbstractSpinBox*>(widget->parentWidget())
            && !qobject_cast<const QComboBox*>(widget->parentWidget())) {
            if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option); frame && frame->lineWidth > 0)
                return option->rect.marginsRemoved(fieldRoom());
        }
        break;
    case SE_ShapedFrameContents:
    case SE_FrameContents:
        if (const std::optional<QMargins> edge = frameEdge(widget))
            return option->rect.marginsRemoved(*edge);
        break;
    default:
        break;
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

QRect PlannerStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                   const QWidget* widget) const
{
    switch (control) {
    case CC_ComboBox:
        if (widget) {
            const QRect inside = option->rect.marginsRemoved(QMargins(1, 1, 1, 1));
            const int arrow = scaled(32);
            switch (sub) {
            case SC_ComboBoxFrame: return option->rect;
            case SC_ComboBoxArrow: return visualRect(option->direction, option->rect,
                                       QRect(inside.right() + 1 - arrow, inside.top(), arrow, inside.height()));
            case SC_ComboBoxEditField: {
                // Qt's label keeps a pixel from either side of this field.
                QRect field = option->rect.marginsRemoved(fieldRoom()).adjusted(-1, 0, 0, 0);
                field.setRight(inside.right() - arrow + 1);
                return visualRect(option->direction, option->rect, field);
            }
            case SC_ComboBoxListBoxPopup: return option->rect;
            default: break;
            }
        }
        break;
    case CC_ScrollBar:
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            // Thin bars without arrows, 2 px inside their edge.
            const QRect groove = option->rect.marginsRemoved(even(scaled(2), scaled(2)));
            const bool horizontal = bar->orientation == Qt::Horizontal;
            const int length = horizontal ? groove.width() : groove.height();
            switch (sub) {
            case SC_ScrollBarAddLine:
            case SC_ScrollBarSubLine: return QRect();
            case SC_ScrollBarGroove: return groove;
            case SC_ScrollBarSlider:
            case SC_ScrollBarAddPage:
            case SC_ScrollBarSubPage: {
                const qint64 range = qint64(bar->maximum) - bar->minimum;
                int handle = length;
                if (range > 0)
                    handle = int(qint64(length) * bar->pageStep / (range + bar->pageStep));
                handle = std::clamp(handle, std::min(length, scaled(32)), length);
                const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                                          length - handle, bar->upsideDown);
                QRect slider = horizontal ? QRect(groove.left() + start, groove.top(), handle, groove.height())
                                          : QRect(groove.left(), groove.top() + start, groove.width(), handle);
                if (sub == SC_ScrollBarSlider)
                    return visualRect(option->direction, option->rect, slider);
                QRect page = groove;
                if (sub == SC_ScrollBarSubPage) {
                    if (horizontal)
                        page.setRight(slider.left() - 1);
                    else
                        page.setBottom(slider.top() - 1);
                } else if (horizontal) {
                    page.setLeft(slider.right() + 1);
                } else {
                    page.setTop(slider.bottom() + 1);
                }
                return visualRect(option->direction, option->rect, page);
            }
            default: break;
            }
        }
        break;
    default:
        break;
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

int PlannerStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent: return scaled(10);
    case PM_ScrollBarSliderMin: return scaled(32);
    case PM_MenuPanelWidth: return 1;
    case PM_MenuHMargin: return 0;
    case PM_MenuVMargin: return scaled(6);
    case PM_ToolTipLabelFrameWidth: return scaled(6) - 1;
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
        if (themedPushButton(widget) || themedToolButton(widget))
            return 0;
        break;
    default: break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

} // namespace velorin::theme
