#include "ui/look/planner_style.h"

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
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOption>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <optional>

namespace velorin::theme {

namespace {

using State = QStyle::State;

bool flag(const QWidget* widget, const char* name) { return widget && widget->property(name).toBool(); }

QString word(const QWidget* widget, const char* name)
{
    return widget ? widget->property(name).toString() : QString();
}

// A widget inside a style sheet of its own (a screen off the start's path may still set one):
// the sheet's colours come in the option's palette and win over the theme's.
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

void paintBox(QPainter* painter, const QRect& rect, const Box& box)
{
    if (rect.isEmpty())
        return;
    const Corners c = fitted(rect, box.corners);
    const QPainterPath outer = roundedPath(QRectF(rect), c);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    if (box.fill.alpha() > 0) {
        // Rounded fills reach to the middle of the border, square ones to its outer edge.
        if (c.topLeft + c.topRight + c.bottomRight + c.bottomLeft == 0) {
            painter->fillRect(rect, box.fill);
        } else {
            const QMargins& b = box.borders;
            const QMarginsF half(b.left() / 2.0, b.top() / 2.0, b.right() / 2.0, b.bottom() / 2.0);
            const auto less = [](int radius, int width) { return std::max(0, radius - width / 2); };
            const Corners inside{less(c.topLeft, std::max(b.left(), b.top())),
                                 less(c.topRight, std::max(b.right(), b.top())),
                                 less(c.bottomRight, std::max(b.right(), b.bottom())),
                                 less(c.bottomLeft, std::max(b.left(), b.bottom()))};
            painter->fillPath(roundedPath(QRectF(rect).marginsRemoved(half), inside), box.fill);
        }
    }
    if (box.border.alpha() > 0 && !box.borders.isNull()) {
        const QMargins& b = box.borders;
        const Corners inner{std::max(0, c.topLeft - std::max(b.left(), b.top())),
                            std::max(0, c.topRight - std::max(b.right(), b.top())),
                            std::max(0, c.bottomRight - std::max(b.right(), b.bottom())),
                            std::max(0, c.bottomLeft - std::max(b.left(), b.bottom()))};
        QPainterPath ring = outer;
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

ButtonLook segmentLook(const QWidget* widget, State state)
{
    const QString place = word(widget, "segment");
    ButtonLook look;
    look.box.fill = kSurface;
    look.box.border = kOutline;
    look.box.borders = QMargins(1, 1, 1, 1);
    look.text = kOnSurface;
    look.padding = even(16, 8);
    const int round = scaled(18);
    if (place == QLatin1String("first")) {
        look.box.corners = {round, 0, 0, round};
        look.box.borders.setRight(0);
    } else if (place == QLatin1String("middle")) {
        look.box.borders.setRight(0);
    } else if (place == QLatin1String("last")) {
        look.box.corners = {0, round, round, 0};
    } else if (place == QLatin1String("only")) {
        look.box.corners = allCorners(round);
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
        if (place == QLatin1String("first") || place == QLatin1String("middle"))
            look.padding.setRight(14);
    }
    look.padding = scaledMargins(look.padding);
    return look;
}

// The entries of a menu dialog look like a menu's items.
ButtonLook menuEntryLook(State state)
{
    ButtonLook look;
    look.box.borders = QMargins(2, 2, 2, 2);
    look.text = kOnSurface;
    look.padding = scaledMargins(QMargins(16, 8, 24, 8));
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

// Plain buttons look tonal; the shared kinds are chosen with setButtonKind. Every button keeps a
// 2 px border, transparent until it is the focus ring.
ButtonLook buttonLook(const QWidget* widget, State state)
{
    if (!word(widget, "segment").isEmpty())
        return segmentLook(widget, state);
    if (flag(widget, "menuEntry"))
        return menuEntryLook(state);
    const QString kind = word(widget, "kind");
    const bool filled = kind == QLatin1String("filled");
    const bool outlined = kind == QLatin1String("outlined");
    const bool text = kind == QLatin1String("text");
    const bool danger = kind == QLatin1String("danger");
    const bool compact = flag(widget, "compact");
    const bool enabled = state & QStyle::State_Enabled;
    const bool hovered = state & QStyle::State_MouseOver;
    const bool focused = state & QStyle::State_HasFocus;

    ButtonLook look;
    look.box.fill = kSecondaryContainer;
    look.box.borders = QMargins(2, 2, 2, 2);
    look.box.corners = allCorners(scaled(kCornerRadius));
    look.text = kOnSecondaryContainer;
    look.padding = even(16, 8);
    if (filled) {
        look.box.fill = kPrimary;
        look.text = kOnPrimary;
        look.padding = even(20, 16);
    } else if (outlined) {
        look.box.fill = Qt::transparent;
        look.box.border = kOutline;
        look.box.borders = QMargins(1, 1, 1, 1);
        look.text = kPrimary;
        look.padding = even(21, 17);
    } else if (text) {
        look.box.fill = Qt::transparent;
        look.text = kPrimary;
        look.padding = even(10, 8);
    } else if (danger) {
        look.box.fill = kError;
        look.text = kOnPrimary;
    }
    // Filled buttons inside dialogs and rows are as tall as the other buttons.
    if (compact)
        look.padding = outlined ? even(19, 9) : even(18, 8);
    if (hovered) {
        if (filled)
            look.box.fill = kPrimary.lighter(112);
        else if (outlined || text)
            look.box.fill = hoverTint();
        else if (danger)
            look.box.fill = kError.lighter(112);
        else
            look.box.fill = kSecondaryContainer.darker(105);
    }
    if (filled && (state & QStyle::State_Sunken))
        look.box.fill = kPrimary.darker(112);
    if (!enabled) {
        look.box.fill = text ? QColor(Qt::transparent) : withAlpha(kOnSurface, 30);
        look.box.border = Qt::transparent;
        look.text = kDisabledContent;
    }
    if (focused) {
        // The filled kinds get a light ring inside their edge, which the primary would not show.
        look.box.border = filled ? kPrimaryContainer : danger ? kErrorContainer : kPrimary;
        if (outlined) {
            look.box.borders = QMargins(2, 2, 2, 2);
            look.padding = compact ? even(18, 8) : even(20, 16);
        }
    }
    if (flag(widget, "deadlineTitle")) {
        look.alignLeft = true;
        look.padding.setLeft(0);
    }
    look.padding = scaledMargins(look.padding);
    return look;
}

bool themedPushButton(const QWidget* widget) { return qobject_cast<const QPushButton*>(widget); }

// Icon buttons (round) and section headers: transparent, tinted on hover and focus.
bool themedToolButton(const QWidget* widget)
{
    return flag(widget, "iconButton") || flag(widget, "sectionHeader");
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
    if (state & (QStyle::State_MouseOver | QStyle::State_HasFocus))
        look.box.fill = hoverTint();
    if (state & QStyle::State_HasFocus)
        look.box.border = kPrimary;
    return look;
}

// Fields -----------------------------------------------------------------------------------

bool isField(const QWidget* widget)
{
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

// The boxes the kit's frames are drawn in, or none for a frame the theme leaves alone.
std::optional<Box> panelBox(const QWidget* widget, State state)
{
    if (!widget)
        return std::nullopt;
    if (widget->objectName() == QLatin1String("timeline-box"))
        return Box{kSurface, kTimelineBorder, QMargins(1, 1, 1, 1), allCorners(scaled(8))};
    // The agenda's deadline cards (open, cancelled): tinted, without an edge.
    const QString deadline = word(widget, "deadline");
    if (deadline == QLatin1String("open") || deadline == QLatin1String("cancelled"))
        return Box{deadline == QLatin1String("open") ? kDeadlineOpen : kDeadlineCancelled, Qt::transparent, QMargins(),
                   allCorners(scaled(12))};
    if (flag(widget, "card")) {
        Box box{kSurface, kDivider, QMargins(1, 1, 1, 1), allCorners(scaled(kCardRadius))};
        // Clickable cards show where a click goes.
        if (flag(widget, "clickable") && (state & QStyle::State_MouseOver))
            box.border = kOutlineVariant;
        return box;
    }
    if (flag(widget, "snackBar"))
        return Box{kInverseSurface, Qt::transparent, QMargins(), allCorners(scaled(8))};
    if (flag(widget, "divider"))
        return Box{kDivider, Qt::transparent, QMargins(), Corners{}};
    if (flag(widget, "page"))
        return Box{kPageBackground, Qt::transparent, QMargins(), Corners{}};
    if (qobject_cast<const QDialog*>(widget) && flag(widget, "popup"))
        return Box{kSurface, kOutlineVariant, QMargins(1, 1, 1, 1), Corners{}};
    return std::nullopt;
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
        font.setWeight(*weight);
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
    const QString role = word(label, "textRole");
    if (!role.isEmpty()) {
        if (role == QLatin1String("headline")) {
            useFont(label, kHeadlineMedium, QFont::Bold);
            useColour(label, QPalette::WindowText, kOnSurface);
        } else if (role == QLatin1String("title")) {
            useFont(label, kTitleLarge, QFont::DemiBold);
            useColour(label, QPalette::WindowText, kOnSurface);
        } else if (role == QLatin1String("subtitle")) {
            useFont(label, kTitleMedium, QFont::DemiBold);
            useColour(label, QPalette::WindowText, kOnSurface);
        } else if (role == QLatin1String("hint")) {
            useFont(label, 13, std::nullopt);
            useColour(label, QPalette::WindowText, kHint);
        } else if (role == QLatin1String("error")) {
            useFont(label, kBodyMedium, std::nullopt);
            useColour(label, QPalette::WindowText, kError);
        } else if (role == QLatin1String("done")) {
            useFont(label, kBodyLarge, std::nullopt, true);
            useColour(label, QPalette::WindowText, kHint);
        } else {
            useFont(label, kBodyLarge, std::nullopt);
            useColour(label, QPalette::WindowText, kOnSurface);
        }
    }
    if (flag(label, "deadlineOverdue"))
        useColour(label, QPalette::WindowText, kDeadlineOverdue);
    if (flag(label->parentWidget(), "snackBar")) {
        useFont(label, kBodyMedium, std::nullopt);
        useColour(label, QPalette::WindowText, kInverseOnSurface);
    }
}

void polishPushButton(QPushButton* button)
{
    const bool entry = flag(button, "menuEntry");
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

} // namespace

void PlannerStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    // Fields the wheel changes change only while focused.
    guardWheel(widget);
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        if (button->focusPolicy() == Qt::StrongFocus)
            button->setFocusPolicy(Qt::TabFocus);
        polishPushButton(button);
        return;
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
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
        if (flag(widget, "popup")) {
            widget->setAttribute(Qt::WA_StyledBackground);
        }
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
        return;
    }
    if (widget->inherits("QTipLabel"))
        return;
    if (qobject_cast<QFrame*>(widget) || flag(widget, "page")) {
        if (panelBox(widget, QStyle::State_Enabled)) {
            widget->setAttribute(Qt::WA_StyledBackground);
            // The style paints the page's colour: a scroll area's page that also fills itself would
            // count as opaque, and the page under it would never be painted (the start waits for
            // that paint to count the first page as drawn).
            if (flag(widget, "page"))
                widget->setAutoFillBackground(false);
            // A line as thick as the text is large, as the style sheet drew it.
            if (flag(widget, "divider"))
                widget->setFixedHeight(scaled(1));
            if (flag(widget, "clickable"))
                widget->setAttribute(Qt::WA_Hover);
            remeasureFrame(widget);
        }
    }
}

void PlannerStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    switch (element) {
    case PE_Widget:
        if (const std::optional<Box> box = panelBox(widget, option->state)) {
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

void PlannerStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    switch (element) {
    case CE_PushButton:
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option); button && themedPushButton(widget)) {
            proxy()->drawControl(CE_PushButtonBevel, button, painter, widget);
            QStyleOptionButton label(*button);
            label.rect = proxy()->subElementRect(SE_PushButtonContents, button, widget);
            proxy()->drawControl(CE_PushButtonLabel, &label, painter, widget);
            return;
        }
        break;
    case CE_PushButtonBevel:
        if (themedPushButton(widget)) {
            paintBox(painter, option->rect, buttonLook(widget, option->state).box);
            return;
        }
        break;
    case CE_PushButtonLabel:
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option); button && themedPushButton(widget)) {
            const ButtonLook look = buttonLook(widget, option->state);
            QStyleOptionButton label(*button);
            if (!sheetInForce(this, widget))
                label.palette.setColor(QPalette::ButtonText, look.text);
            label.features &= ~QStyleOptionButton::HasMenu;
            if (look.alignLeft && label.icon.isNull()) {
                proxy()->drawItemText(painter, label.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                                      label.palette, label.state & State_Enabled, label.text, QPalette::ButtonText);
                return;
            }
            QProxyStyle::drawControl(element, &label, painter, widget);
            return;
        }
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
        paintBox(painter, option->rect, Box{kSecondaryContainer, Qt::transparent, QMargins(), allCorners(scaled(2))});
        return;
    case CE_ProgressBarContents:
        if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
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
        return;
    case CE_ProgressBarLabel:
        return;
    case CE_MenuItem:
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            item && item->menuItemType != QStyleOptionMenuItem::Separator) {
            QStyleOptionMenuItem entry(*item);
            const bool selected = (item->state & State_Selected) && (item->state & State_Enabled);
            if (selected)
                painter->fillRect(item->rect, kSecondaryContainer);
            entry.state &= ~State_Selected;
            entry.palette.setColor(QPalette::Window, Qt::transparent);
            entry.palette.setColor(QPalette::Base, Qt::transparent);
            entry.palette.setColor(QPalette::Text, kOnSurface);
            entry.palette.setColor(QPalette::WindowText, kOnSurface);
            entry.palette.setColor(QPalette::ButtonText, kOnSurface);
            entry.palette.setColor(QPalette::Disabled, QPalette::Text, kDisabledContent);
            entry.palette.setColor(QPalette::Disabled, QPalette::WindowText, kDisabledContent);
            entry.palette.setColor(QPalette::Disabled, QPalette::ButtonText, kDisabledContent);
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
            proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);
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
