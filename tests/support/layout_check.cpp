/*
 * Finds controls that are cut off in a window and texts that do not fit their widgets.
 * controlsOutOfSight maps each control into window coordinates and narrows its rectangle by one
 * ancestor after another up to the window, where a scroll area lifts the limit in the directions
 * it scrolls. clippedTexts compares the size that buttons and labels have with the size their text
 * needs. Both read the present geometry, so the window must be laid out before they are called.
 */
#include "support/layout_check.h"

#include "ui/widgets/chip.h"
#include "ui/widgets/wrap_button.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QPlainTextEdit>

namespace velorin::test {

namespace {

bool isControl(const QWidget* widget)
{
    // Has to come first: QScrollBar is a QAbstractSlider and would pass the test below.
    if (qobject_cast<const QScrollBar*>(widget))
        return false;
    // An empty label shows nothing that could be cut, so layout spacers made of labels are left
    // out.
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return !label->text().isEmpty() || !label->pixmap().isNull();
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QCalendarWidget*>(widget) ||
           qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
}

// A part of a compound control (a drop-down's line, a calendar's buttons) is judged with it.
bool insideControl(const QWidget* widget, const QWidget& window)
{
    // The walk stops short of the window, so a window that is itself a control does not exempt
    // everything in it.
    for (const QWidget* up = widget->parentWidget(); up && up != &window; up = up->parentWidget()) {
        if (isControl(up))
            return true;
    }
    return false;
}

// The scroll area whose viewport the widget is, if any.
const QAbstractScrollArea* areaOfViewport(const QWidget* widget)
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
    // Other children of the area have the same parent, so only the comparison with viewport()
    // tells the viewport apart.
    return area && area->viewport() == widget ? area : nullptr;
}

QString describe(const QWidget* widget, const QRect& box, const QRect& seen)
{
    QString key = widget->objectName().isEmpty() ? QStringLiteral("(no key)") : widget->objectName();
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    else if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    if (!text.isEmpty())
        key += QStringLiteral(" \"%1\"").arg(text.left(20));
    return QStringLiteral("%1 (%2) at %3,%4 %5×%6, seen %7,%8 %9×%10")
        .arg(key, QString::fromLatin1(widget->metaObject()->className()))
        .arg(box.x())
        .arg(box.y())
        .arg(box.width())
        .arg(box.height())
        .arg(seen.x())
        .arg(seen.y())
        .arg(seen.width())
        .arg(seen.height());
}

} // namespace

QStringList controlsOutOfSight(const QWidget& window, const QStringList& allowedSideways)
{
    QStringList found;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        // findChildren also returns widgets of dialogs and popups parented to this window; the
        // window() test drops them, as their coordinates belong to another window.
        if (!widget->isVisible() || widget->window() != &window || widget->width() <= 0 || widget->height() <= 0)
            continue;
        if (!isControl(widget) || insideControl(widget, window))
            continue;
        const QRect box(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        // What of it the widgets holding it leave in sight, in the directions they do not scroll.
        int left = box.left(), right = box.right(), top = box.top(), bottom = box.bottom();
        // Starts as the whole control and only ever shrinks. Once sideways or upDown is set it
        // stays set, because whatever lies further out no longer limits content that can be
        // scrolled into view.
        QRect seen = box;
        bool sideways = false;
        bool upDown = false;
        for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
            if (const QAbstractScrollArea* area = areaOfViewport(up)) {
                // A page's column scrolls sideways only as a last resort: it is judged strictly.
                const bool lastResort = area->objectName() == QLatin1String("page-scroll");
                sideways = sideways || allowedSideways.contains(area->objectName()) ||
                           (!lastResort && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
                upDown = upDown || area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
            }
            // The flags are updated before this cut, so a scrolling viewport does not limit its
            // own content, while holders inside it already have. QRect's right and bottom edges
            // are inclusive: a button at x 280 and 60 wide ends at 339, and a window 320 wide cuts
            // it to 319.
            const QRect holder(up == &window ? QPoint(0, 0) : up->mapTo(&window, QPoint(0, 0)), up->size());
            if (!sideways) {
                seen.setLeft(std::max(seen.left(), holder.left()));
                seen.setRight(std::min(seen.right(), holder.right()));
            }
            if (!upDown) {
                seen.setTop(std::max(seen.top(), holder.top()));
                seen.setBottom(std::min(seen.bottom(), holder.bottom()));
            }
            if (up == &window)
                break;
        }
        // A control wholly outside its holder is caught too, with an inverted rectangle: 400 to
        // 459 in a window ending at 319 gives left 400, right 319 and a reported width of -80.
        if (seen.left() > left || seen.right() < right || seen.top() > top || seen.bottom() < bottom)
            found.append(describe(widget, box, seen));
    }
    return found;
}

QStringList clippedTexts(const QWidget& window)
{
    QStringList clipped;
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        // isVisibleTo also accepts a button in a window that is not shown itself, as long as
        // nothing between the two is hidden.
        if (!button->isVisibleTo(&window) || button->window() != &window || button->text().isEmpty())
            continue;
        // A default QSize is -1 by -1, which no widget is smaller than. Buttons that match none of
        // the branches, and chips with a tooltip, are therefore never reported.
        QSize needed;
        // A wrapping button may be narrower than its text on one line, so only its height at the
        // present width counts; the needed width of 0 is always met.
        if (auto* wrap = qobject_cast<WrapButton*>(button))
            needed = QSize(0, wrap->heightForWidth(wrap->width()));
        else if (qobject_cast<QPushButton*>(button))
            needed = button->sizeHint();
        else if (auto* chip = qobject_cast<Chip*>(button); chip && chip->toolTip().isEmpty())
            needed = chip->sizeHint();
        if (button->width() < needed.width() || button->height() < needed.height())
            clipped << QStringLiteral("%1 \"%2\": %3×%4 for %5×%6")
                           .arg(button->objectName(), button->text())
                           .arg(button->width())
                           .arg(button->height())
                           .arg(needed.width())
                           .arg(needed.height());
    }
    // Lines of text cut at their foot: a label lower than its text at its width.
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->window() != &window || label->text().isEmpty())
            continue;
        // For a wrapping label the needed height depends on its width: one squeezed from one line
        // to two needs about twice the height.
        const int needed =
            label->hasHeightForWidth() ? label->heightForWidth(label->width()) : label->minimumSizeHint().height();
        if (label->height() < needed)
            clipped << QStringLiteral("%1 \"%2\": %3 high for %4")
                           .arg(label->objectName(), label->text().left(20))
                           .arg(label->height())
                           .arg(needed);
    }
    return clipped;
}

} // namespace velorin::test
