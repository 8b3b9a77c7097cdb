#pragma once

#include <QCoroTask>
#include <QColor>
#include <QDate>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace velorin {

class IconButton;
class SegmentedSwitch;

// A day or seven-day timetable for previews: a control row (day / week switch, previous and
// next with the tooltips "上一周" / "下一周" or "上一天" / "下一天", the range, "选择日期"), a note,
// and one horizontally scrolling row of day columns whose scroll bar is always shown. Each column
// has a bold heading "YYYY-MM-DD 周一" and the cards its owner gives for that date, or the empty
// text. In week view a column is a seventh of the width, kept between 180 and 400 px.
//
// Keys: "timetable-mode" (segments "timetable-day", "timetable-week"), "timetable-previous",
// "timetable-range", "timetable-next", "timetable-pick-date", "timetable-note",
// "timetable-columns", "timetable-column-" + date, "timetable-card" for every card.
class DayColumnsView : public QWidget {
    Q_OBJECT
public:
    // One card: the first line semi-bold, the others plain; all plain text.
    struct DayCard {
        QStringList lines;
        QColor background;
    };
    using CardSource = std::function<QList<DayCard>(const QString& date)>;

    DayColumnsView(QDate initialDate, CardSource cards, QString emptyText, QWidget* parent = nullptr);

    void setNote(const QString& note);
    // The range the date picker offers.
    void setPickerRange(QDate minimum, QDate maximum);

    QDate date() const { return date_; }
    bool weekView() const { return week_; }
    void setDate(const QDate& date);
    void setWeekView(bool week);
    // The dates shown, in order.
    QList<QDate> shownDates() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void step(int direction);
    void layoutColumns();
    void pickDate();
    static QCoro::Task<> runPicker(QPointer<DayColumnsView> self);

    CardSource cards_;
    QString emptyText_;
    QDate date_;
    bool week_ = true;
    QDate minimum_{1900, 1, 1};
    QDate maximum_{2200, 1, 1};
    bool picking_ = false;

    SegmentedSwitch* mode_;
    IconButton* previous_;
    QLabel* range_;
    IconButton* next_;
    QLabel* note_;
    QScrollArea* scroll_;
    QWidget* row_;
    QHBoxLayout* rowLayout_;
    QList<QWidget*> columns_;
};

} // namespace velorin
