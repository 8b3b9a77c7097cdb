#include "ui/widgets/calendar_accessible.h"

#include "ui/widgets/accessible_claim.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/focus_order.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCalendarWidget>
#include <QEvent>
#include <QHash>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>

namespace velorin {

namespace {

constexpr char kGridProperty[] = "accessibleDays";

// Where a part of the grid sits. Qt numbers a table view's children as if its own (hidden) header
// row and column came first, and its focus events name a cell by that number: the same numbering
// here, so that those events find these cells.
struct Place {
    int row = -1;
    int column = -1;
};

int columnsOf(const QTableView* view)
{
    return view->model() ? view->model()->columnCount() : 0;
}
int rowsOf(const QTableView* view)
{
    return view->model() ? view->model()->rowCount() : 0;
}

Place placeOf(const QTableView* view, int logical)
{
    const int width = columnsOf(view) + 1;
    return Place{logical / width - 1, logical % width - 1};
}

int logicalOf(const QTableView* view, int row, int column)
{
    return (row + 1) * (columnsOf(view) + 1) + column + 1;
}

QCalendarWidget* calendarOf(const QTableView* view)
{
    for (QObject* above = view ? view->parent() : nullptr; above; above = above->parent()) {
        if (auto* calendar = qobject_cast<QCalendarWidget*>(above))
            return calendar;
    }
    return nullptr;
}

// The date a cell of the model shows, from its day number and the month the calendar shows: the
// first rows begin with the end of the month before, the last ones end with the next month.
QDate dateOf(const QTableView* view, int row, int column)
{
    const QCalendarWidget* calendar = calendarOf(view);
    if (!calendar || !view->model())
        return {};
    const int firstRow = calendar->horizontalHeaderFormat() == QCalendarWidget::NoHorizontalHeader ? 0 : 1;
    const int firstColumn = calendar->verticalHeaderFormat() == QCalendarWidget::ISOWeekNumbers ? 1 : 0;
    if (row < firstRow || column < firstColumn)
        return {};
    bool number = false;
    const int day = view->model()->index(row, column).data(Qt::DisplayRole).toInt(&number);
    if (!number || day < 1)
        return {};
    QDate month(calendar->yearShown(), calendar->monthShown(), 1);
    const int week = row - firstRow;
    if (week <= 1 && day > 15)
        month = month.addMonths(-1);
    else if (week >= 4 && day < 15)
        month = month.addMonths(1);
    return QDate(month.year(), month.month(), day);
}

class DayGridAccessible;

// One place of the grid: a day, a day's name in the header row, a week number, or a place of the
// view's own hidden headers (nothing to read, kept for the numbering).
class DayCellAccessible : public QAccessibleInterface,
                          public QAccessibleTableCellInterface,
                          public QAccessibleActionInterface {
public:
    DayCellAccessible(QTableView* view, Place place) : view_(view), place_(place) {}

    bool isValid() const override { return view_ && view_->model(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface && inModel())
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface && date().isValid())
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QAccessible::Role role() const override
    {
        if (!inModel())
            return place_.row < 0 && place_.column < 0 ? QAccessible::Pane
                   : place_.row < 0                    ? QAccessible::ColumnHeader
                                                       : QAccessible::RowHeader;
        if (date().isValid())
            return QAccessible::Cell;
        return place_.row == 0 ? QAccessible::ColumnHeader : QAccessible::RowHeader;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid() || !inModel()) {
            state.invisible = true;
            return state;
        }
        const QModelIndex index = modelIndex();
        if (index.flags() & Qt::ItemIsSelectable) {
            state.focusable = true;
            state.selectable = true;
        } else if (date().isValid()) {
            state.disabled = true;
        }
        if (view_->selectionModel() && view_->selectionModel()->isSelected(index))
            state.selected = true;
        // The day under the cursor has the focus only while the grid has the keyboard: a reader
        // in the typed line above hears the line alone.
        if (view_->hasFocus() && view_->currentIndex() == index)
            state.focused = true;
        return state;
    }

    QRect rect() const override
    {
        if (!isValid() || !inModel())
            return {};
        QRect cell = view_->visualRect(modelIndex());
        if (cell.isNull())
            return {};
        return cell.translated(view_->viewport()->mapToGlobal(QPoint(0, 0)));
    }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || !inModel())
            return {};
        if (t == QAccessible::Name)
            return modelIndex().data(Qt::DisplayRole).toString();
        if (t == QAccessible::Description) {
            const QDate day = date();
            return day.isValid() ? DateField::format(day) : QString();
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    // The table cell: one place of the model, never spanning.
    bool isSelected() const override { return state().selected; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return place_.column; }
    int rowIndex() const override { return place_.row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // Toggle chooses the day, as the arrows and a click do.
    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString& name) override
    {
        const QDate day = date();
        QCalendarWidget* calendar = calendarOf(view_);
        if (name == toggleAction() && calendar && day.isValid() && (modelIndex().flags() & Qt::ItemIsSelectable))
            calendar->setSelectedDate(day);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    bool inModel() const
    {
        return isValid() && place_.row >= 0 && place_.column >= 0 && place_.row < rowsOf(view_)
               && place_.column < columnsOf(view_);
    }
    QModelIndex modelIndex() const { return view_->model()->index(place_.row, place_.column); }
    QDate date() const { return inModel() ? dateOf(view_, place_.row, place_.column) : QDate(); }

    QPointer<QTableView> view_;
    Place place_;
};

// The grid: a table of the places above, which never claims the focus itself.
class DayGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit DayGridAccessible(QTableView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    ~DayGridAccessible() override
    {
        for (QAccessible::Id id : std::as_const(children_))
            QAccessible::deleteAccessibleInterface(id);
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.focused = false;
        return state;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && view()->accessibleName().isEmpty()) {
            const QCalendarWidget* calendar = calendarOf(view());
            return calendar ? calendar->accessibleName() : QString();
        }
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return view()->model() ? (rowsOf(view()) + 1) * (columnsOf(view()) + 1) : 0; }

    QAccessibleInterface* child(int logical) const override
    {
        if (logical < 0 || logical >= childCount())
            return nullptr;
        if (const auto known = children_.constFind(logical); known != children_.constEnd())
            return QAccessible::accessibleInterface(*known);
        auto* cell = new DayCellAccessible(view(), placeOf(view(), logical));
        children_.insert(logical, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
        for (auto it = children_.cbegin(); it != children_.cend(); ++it) {
            if (it.value() == id)
                return it.key();
        }
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(logicalOf(view(), index.row(), index.column())) : nullptr;
    }

    // The table: the model's rows and columns, the days' names as the columns' descriptions.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        if (row < 0 || column < 0 || row >= rowsOf(view()) || column >= columnsOf(view()))
            return nullptr;
        return child(logicalOf(view(), row, column));
    }
    int columnCount() const override { return columnsOf(view()); }
    int rowCount() const override { return rowsOf(view()); }
    QString columnDescription(int column) const override
    {
        const QCalendarWidget* calendar = calendarOf(view());
        if (!calendar || calendar->horizontalHeaderFormat() == QCalendarWidget::NoHorizontalHeader || !view()->model())
            return {};
        return view()->model()->index(0, column).data(Qt::DisplayRole).toString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedCellCount() const override { return int(selectedCells().size()); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> cells;
        if (!view()->selectionModel())
            return cells;
        const QModelIndexList selected = view()->selectionModel()->selectedIndexes();
        for (const QModelIndex& index : selected)
            cells.append(child(logicalOf(view(), index.row(), index.column())));
        return cells;
    }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // The cells find their place in the model anew on every request.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    QTableView* view() const { return static_cast<QTableView*>(widget()); }

    mutable QHash<int, QAccessible::Id> children_;
};

QAccessibleInterface* dayGridAccessible(const QString& className, QObject* object)
{
    if (className != QLatin1String("QCalendarView") || !object->property(kGridProperty).toBool())
        return nullptr;
    auto* view = qobject_cast<QTableView*>(object);
    return view ? new DayGridAccessible(view) : nullptr;
}

// A reader is told the day under the cursor when the grid gets the keyboard (Qt tells only of the
// grid then, and of a day only when the cursor moves), a turn later so that it is the last word.
class AnnounceDayOnFocus : public QObject {
public:
    explicit AnnounceDayOnFocus(QTableView* view) : QObject(view), view_(view) { view->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn && watched == view_ && QAccessible::isActive()) {
            QPointer<QTableView> view = view_;
            QMetaObject::invokeMethod(
                this,
                [view] {
                    if (!view || !view->hasFocus() || !view->currentIndex().isValid())
                        return;
                    const QModelIndex current = view->currentIndex();
                    QAccessibleEvent focus(view.data(), QAccessible::Focus);
                    focus.setChild(logicalOf(view, current.row(), current.column()));
                    QAccessible::updateAccessibility(&focus);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QTableView> view_;
};

} // namespace

void makeCalendarAccessible(QCalendarWidget* calendar)
{
    auto* view = calendar ? calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview")) : nullptr;
    if (!view || view->property(kGridProperty).toBool())
        return;
    static const bool installed = [] {
        QAccessible::installFactory(dayGridAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    view->setProperty(kGridProperty, true);
    // A reader may have asked for the grid already and been given Qt's table.
    claimAccessible<DayGridAccessible>(view);
    // No focus proxy: the calendar would claim the focus beside its grid (hasFocus() follows it).
    calendar->setFocusProxy(nullptr);
    focusorder::forwardFocus(calendar, view);
    new AnnounceDayOnFocus(view);
}

} // namespace velorin
