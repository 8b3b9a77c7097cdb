/*
 * Shows a timetable as one day column or the seven columns of a Monday-to-Sunday week, with
 * controls to switch, step and pick a date. The state behind the view is the pair date_ and week_;
 * shownDates() turns it into the list of dates. The switch, the arrows and the date picker change
 * that pair and then call rebuild(), which asks the card source for the cards of those dates,
 * recreates the columns and ends in layoutColumns() for their sizes. A resize runs the sizing step
 * alone.
 */
#include "ui/widgets/day_columns_view.h"

#include "platform/detached.h"
#include "ui/look/theme.h"
#include "ui/widgets/clear_layout.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/segmented_switch.h"
#include "ui/widgets/wrap_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace velorin {

namespace {

const QString kDay = QStringLiteral("day");
const QString kWeek = QStringLiteral("week");

// The date must be valid: dayOfWeek() runs from 1 (Monday) to 7 (Sunday), but gives 0 for an
// invalid date, which would index the list at -1.
QString weekdayName(const QDate& date)
{
    static const QStringList names{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
                                   QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六"),
                                   QStringLiteral("日")};
    return names.at(date.dayOfWeek() - 1);
}

// This text is shown in headings and the range, passed to the card source and used in column
// object names, so a change of format reaches all of them.
QString dateText(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new WrapLabel(text, parent);
    // Card text comes from the owner; as plain text, any markup in it is shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

DayColumnsView::DayColumnsView(QDate initialDate, CardSource cards, QString emptyText, QWidget* parent)
    : QWidget(parent), cards_(std::move(cards)), emptyText_(std::move(emptyText)), date_(initialDate)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    // One row when it fits; "选择日期" wraps below in a narrow window.
    auto* controlHost = new QWidget(this);
    auto* controls = new FlowLayout(4, 4, controlHost);
    mode_ = new SegmentedSwitch(controlHost);
    mode_->setObjectName(QStringLiteral("timetable-mode"));
    mode_->setOptions({{kDay, QStringLiteral("日"), QStringLiteral("timetable-day"), {}},
                       {kWeek, QStringLiteral("周"), QStringLiteral("timetable-week"), {}}});
    // Matches the initial week_ = true. The chosen signal is connected further down, so nothing
    // set here reaches setWeekView().
    mode_->setCurrentKey(kWeek);
    controls->addWidget(mode_);
    // Previous, range and next stay together when the row wraps.
    auto* stepper = new QWidget(controlHost);
    auto* stepperLayout = new QHBoxLayout(stepper);
    stepperLayout->setContentsMargins(0, 0, 0, 0);
    stepperLayout->setSpacing(4);
    previous_ = new IconButton(QStringLiteral("chevron_left"), QStringLiteral("上一周"), stepper);
    previous_->setObjectName(QStringLiteral("timetable-previous"));
    stepperLayout->addWidget(previous_);
    range_ = plainLabel(QString(), stepper);
    range_->setObjectName(QStringLiteral("timetable-range"));
    range_->setAlignment(Qt::AlignCenter);
    // plainLabel() turns wrapping on; the range has to stay on one line between the arrows.
    range_->setWordWrap(false);
    range_->setMinimumHeight(mode_->sizeHint().height());
    stepperLayout->addWidget(range_);
    next_ = new IconButton(QStringLiteral("chevron_right"), QStringLiteral("下一周"), stepper);
    next_->setObjectName(QStringLiteral("timetable-next"));
    stepperLayout->addWidget(next_);
    controls->addWidget(stepper);
    auto* pick = new QPushButton(QStringLiteral("选择日期"), controlHost);
    pick->setObjectName(QStringLiteral("timetable-pick-date"));
    pick->setAutoDefault(false);
    theme::setButtonKind(pick, theme::ButtonKind::Text);
    controls->addWidget(pick);
    layout->addWidget(controlHost);

    note_ = plainLabel(QString(), this);
    note_->setObjectName(QStringLiteral("timetable-note"));
    theme::setTextRole(note_, theme::TextRole::Hint);
    layout->addWidget(note_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("timetable-columns"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The height is fixed to the tallest column, so there is nothing to scroll vertically. Without
    // a vertical bar, a change of height also can't alter the viewport width the columns are
    // computed from.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    row_ = new QWidget(scroll_);
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(8);
    scroll_->setWidget(row_);
    layout->addWidget(scroll_);

    connect(mode_, &SegmentedSwitch::chosen, this, [this](const QString& key) { setWeekView(key == kWeek); });
    connect(previous_, &QAbstractButton::clicked, this, [this] { step(-1); });
    connect(next_, &QAbstractButton::clicked, this, [this] { step(1); });
    connect(pick, &QAbstractButton::clicked, this, &DayColumnsView::pickDate);
    // Calls the card source before the constructor returns, so whatever it captures must be ready
    // by then. The widths are provisional until a resize arrives.
    rebuild();
}

void DayColumnsView::setNote(const QString& note) { note_->setText(note); }

// Stored for the next picker that opens. The date already shown is not moved into the range, and
// stepping with the arrows is not limited by it.
void DayColumnsView::setPickerRange(QDate minimum, QDate maximum)
{
    minimum_ = minimum;
    maximum_ = maximum;
}

// Setting the date already held does nothing, so this can't be used to refresh the cards.
void DayColumnsView::setDate(const QDate& date)
{
    if (!date.isValid() || date == date_)
        return;
    date_ = date;
    rebuild();
}

void DayColumnsView::setWeekView(bool week)
{
    if (week == week_)
        return;
    // Set before the switch is updated: should the switch report that change through chosen, the
    // nested call returns at the check above.
    week_ = week;
    mode_->setCurrentKey(week ? kWeek : kDay);
    rebuild();
}

QList<QDate> DayColumnsView::shownDates() const
{
    // Goes back to the week's Monday: a Thursday (4) gives 1 - 4 = -3 days, a Sunday (7) gives -6,
    // a Monday 0.
    const QDate first = week_ ? date_.addDays(1 - date_.dayOfWeek()) : date_;
    QList<QDate> dates;
    for (int i = 0; i < (week_ ? 7 : 1); ++i)
        dates.append(first.addDays(i));
    return dates;
}

// Steps from the first date shown, not from date_. In week view with a Thursday held, a step
// forward lands on next week's Monday, and switching to day view then shows that Monday.
void DayColumnsView::step(int direction)
{
    const QDate first = shownDates().first();
    date_ = first.addDays(direction * (week_ ? 7 : 1));
    rebuild();
}

void DayColumnsView::pickDate() { startDetached(runPicker(QPointer<DayColumnsView>(this)), "Picking a timetable date"); }

// Static with a guarded pointer, because the view may be destroyed while the coroutine waits for
// the dialog. picking_ keeps a second picker from opening meanwhile.
QCoro::Task<> DayColumnsView::runPicker(QPointer<DayColumnsView> self)
{
    if (!self || self->picking_)
        co_return;
    self->picking_ = true;
    QPointer<DatePickerDialog> dialog =
        new DatePickerDialog(QStringLiteral("选择日期"), self->date_, self->minimum_, self->maximum_, self);
    auto opened = openDialog(dialog);
    const int result = co_await opened;
    if (!self)
        co_return;
    // Cleared for a dismissed dialog too, otherwise the button would stop working after the first
    // cancel.
    self->picking_ = false;
    if (result == QDialog::Accepted && dialog)
        self->setDate(dialog->selectedDate());
}

void DayColumnsView::rebuild()
{
    const QString unit = week_ ? QStringLiteral("周") : QStringLiteral("天");
    previous_->setToolTipText(QStringLiteral("上一") + unit);
    next_->setToolTipText(QStringLiteral("下一") + unit);
    const QList<QDate> dates = shownDates();
    range_->setText(week_ ? dateText(dates.first()) + QStringLiteral(" 至 ") + dateText(dates.last())
                          : dateText(dates.first()));

    for (QWidget* gone : std::as_const(columns_))
        discardWidget(gone);
    columns_.clear();
    // takeAt() hands over the layout item; deleting it frees the item, not the column widget,
    // which was discarded above.
    while (QLayoutItem* item = rowLayout_->takeAt(0))
        delete item;
    for (const QDate& date : dates) {
        auto* column = new QWidget(row_);
        column->setObjectName(QStringLiteral("timetable-column-") + dateText(date));
        auto* columnLayout = new QVBoxLayout(column);
        columnLayout->setContentsMargins(0, 0, 0, 0);
        columnLayout->setSpacing(6);
        auto* heading = plainLabel(dateText(date) + QStringLiteral(" 周") + weekdayName(date), column);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        columnLayout->addWidget(heading);
        // An empty std::function would throw when called, so a missing source counts as a day
        // without cards.
        const QList<DayCard> cards = cards_ ? cards_(dateText(date)) : QList<DayCard>{};
        if (cards.isEmpty()) {
            auto* empty = plainLabel(emptyText_, column);
            theme::setTextRole(empty, theme::TextRole::Hint);
            columnLayout->addWidget(empty);
        }
        for (const DayCard& card : cards) {
            auto* frame = new QFrame(column);
            frame->setObjectName(QStringLiteral("timetable-card"));
            // A tile in the course's own colour.
            theme::setColour(frame, QPalette::Window, card.background);
            theme::setPanelKind(frame, theme::PanelKind::Tile);
            auto* cardLayout = new QVBoxLayout(frame);
            cardLayout->setContentsMargins(8, 6, 8, 6);
            cardLayout->setSpacing(2);
            for (qsizetype i = 0; i < card.lines.size(); ++i) {
                auto* line = plainLabel(card.lines.at(i), frame);
                if (i == 0) {
                    QFont semi = line->font();
                    semi.setWeight(QFont::DemiBold);
                    line->setFont(semi);
                }
                cardLayout->addWidget(line);
            }
            columnLayout->addWidget(frame);
        }
        // Columns share the height of the tallest one; the stretch keeps the cards of shorter days
        // at the top.
        columnLayout->addStretch(1);
        rowLayout_->addWidget(column);
        columns_.append(column);
    }
    layoutColumns();
}

void DayColumnsView::layoutColumns()
{
    const int available = std::max(1, scroll_->viewport()->width());
    const int count = int(columns_.size());
    const int spacing = rowLayout_->spacing() * std::max(0, count - 1);
    // With a 1000 px viewport and six 8 px gaps, (1000 - 48) / 7 = 136 is raised to 180, so the
    // row needs 7 * 180 + 48 = 1308 px and scrolls. At 1600 px the columns get 221 px and fit.
    const int width = week_ ? std::clamp((available - spacing) / 7, 180, 400) : available;
    int tallest = 0;
    for (QWidget* column : columns_) {
        column->setFixedWidth(width);
        // heightForWidth() is -1 for a column whose height doesn't depend on its width; the size
        // hint stands in then.
        tallest = std::max(tallest, column->heightForWidth(width) > 0 ? column->heightForWidth(width)
                                                                       : column->sizeHint().height());
    }
    row_->setMinimumWidth(width * count + spacing);
    scroll_->setFixedHeight(tallest + scroll_->horizontalScrollBar()->sizeHint().height() + 4);
}

// Existing columns are resized in place, without asking the card source again.
void DayColumnsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutColumns();
}

} // namespace velorin
