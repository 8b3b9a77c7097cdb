/*
 * Lays out choice buttons as one joined row, or as a stack when the row does not fit. Every resize
 * compares the switch's width with rowWidth(), and setStacked() turns the layout when the answer
 * changes. markSegments() then gives each button the look for its place. New options, fonts or
 * styles go through measureRow(), which returns to the row before measuring.
 */
#include "ui/widgets/segmented_switch.h"

#include "ui/widgets/literal_text.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QEvent>
#include <QScopedValueRollback>
#include <QStyle>

#include <algorithm>

namespace velorin {

namespace {

// Room between stacked segments, which are then buttons of their own.
constexpr int kStackedSpacing = 4;

} // namespace

SegmentedSwitch::SegmentedSwitch(QWidget* parent) : ChoiceButtons(parent), row_(new QBoxLayout(QBoxLayout::LeftToRight, this))
{
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void SegmentedSwitch::setOptions(const QList<ChoiceOption>& options)
{
    // Only the layout items are deleted; the buttons they held belong to the switch and live on.
    while (QLayoutItem* item = row_->takeAt(0))
        delete item;
    for (const ChoiceOption& option : options) {
        auto* button = placeButton<QPushButton>(option.key, [&] {
            auto* made = new QPushButton(option.label, this);
            made->setCheckable(true);
            made->setAutoDefault(false);
            made->setCursor(Qt::PointingHandCursor);
            return made;
        });
        setLiteralText(button, option.label);
        keep(option, button);
        button->setSizePolicy(expanding_ ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
        row_->addWidget(button, expanding_ ? 1 : 0);
        button->show();
    }
    finish(options);
    measureRow();
}

void SegmentedSwitch::measureRow()
{
    // The row is measured in its own look, then stacked again if it still does not fit.
    const bool wasStacked = stacked_;
    // Must be cleared before markSegments(), which then gives the segments their row look and
    // drops the old width. While it is set, rowWidth() would go on returning that old width.
    stacked_ = false;
    if (wasStacked) {
        row_->setDirection(QBoxLayout::LeftToRight);
        row_->setSpacing(0);
    }
    markSegments();
    // A hidden switch may not have its real width yet, so the choice is left to a later resize.
    if (isVisible())
        setStacked(width() < rowWidth());
    updateGeometry();
}

void SegmentedSwitch::changeEvent(QEvent* event)
{
    ChoiceButtons::changeEvent(event);
    // Another font or look gives the segments other widths.
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && !measuring_) {
        // Measuring polishes segments again, which can bring further font or style changes; the
        // flag keeps those from starting another measurement inside this one.
        const QScopedValueRollback<bool> measuring(measuring_, true);
        measureRow();
    }
}

QPushButton* SegmentedSwitch::segment(const QString& key) const
{
    // The cast holds because setOptions() makes each segment a QPushButton.
    return static_cast<QPushButton*>(button(key));
}

void SegmentedSwitch::setExpanding(bool expanding)
{
    expanding_ = expanding;
    setSizePolicy(expanding ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Runs the same options again so that the existing buttons take the new size policy and
    // stretch.
    setOptions(options());
}

QSize SegmentedSwitch::sizeHint() const
{
    // Stacked too, this asks for the width of the whole row, so a layout with room to give lets
    // the switch unstack.
    return {rowWidth(), row_->sizeHint().height()};
}

QSize SegmentedSwitch::minimumSizeHint() const
{
    // Segments 80, 100 and 60 wide need only 100 here, though the row's hint is 240.
    int widest = 0;
    for (const ChoiceOption& option : options())
        if (const QAbstractButton* shown = button(option.key))
            widest = std::max(widest, shown->sizeHint().width());
    return {widest, row_->minimumSize().height()};
}

void SegmentedSwitch::resizeEvent(QResizeEvent* event)
{
    ChoiceButtons::resizeEvent(event);
    // With a row of 240, a width of 239 stacks and 240 stands side by side.
    setStacked(width() < rowWidth());
}

void SegmentedSwitch::setStacked(bool stacked)
{
    if (stacked == stacked_)
        return;
    // Set before markSegments(), which reads it to choose the looks.
    stacked_ = stacked;
    row_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    row_->setSpacing(stacked ? kStackedSpacing : 0);
    markSegments();
    updateGeometry();
}

void SegmentedSwitch::markSegments()
{
    const QList<ChoiceOption> shown = options();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QAbstractButton* segment = button(shown[i].key);
        if (!segment)
            continue;
        // Stacked segments are rounded each on its own, as separate buttons are.
        const char* place = stacked_ || shown.size() == 1 ? "only"
                            : i == 0                       ? "first"
                            : i == shown.size() - 1        ? "last"
                                                           : "middle";
        if (segment->property("segment").toString() == QLatin1String(place))
            continue;
        segment->setProperty("segment", QString::fromLatin1(place));
        // A style sheet rule that selects on a property takes effect only after the widget is
        // polished again.
        segment->style()->unpolish(segment);
        segment->style()->polish(segment);
    }
    // The looks for first, middle and last may differ in width, so the sum is taken anew.
    if (!stacked_)
        rowWidth_ = -1;
}

int SegmentedSwitch::rowWidth() const
{
    // Stacked, the switch keeps the width it measured side by side (the segments look otherwise).
    if (rowWidth_ >= 0 || stacked_)
        return std::max(rowWidth_, 0);
    rowWidth_ = 0;
    for (const ChoiceOption& option : options())
        if (const QAbstractButton* segment = button(option.key))
            rowWidth_ += segment->sizeHint().width();
    return rowWidth_;
}

} // namespace velorin
