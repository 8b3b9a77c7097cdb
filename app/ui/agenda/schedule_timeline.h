#pragma once

#include "domain/agenda/schedule_timeline_layout.h"
#include "models/academic/semester_period.h"

#include <QAbstractButton>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPainter;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QVBoxLayout;

namespace velorin {

class DeviceZone;

// Geometry of the 24-hour scale, in logical pixels. Its heights hold the tiles' lines: they are
// those below at the reference text size and grow with the desktop's text (theme::scaled).
namespace timeline {
double pixelsPerMinute();
int topInset();
int bodyHeight();
// Where the scale opens (7:00 at the top) and where "晚间" goes (18:00).
int initialOffset();
int eveningOffset();
inline constexpr int kRulerWidth = 48;
inline constexpr int kRulerWidthWithPeriods = 100;
inline constexpr int kMinimumDayWidth = 140;
inline constexpr int kMinimumWeekDayWidth = 166;
inline constexpr int kSideBySideWidth = 104;
inline constexpr int kJumpMs = 200;
// y of minute m of the day.
inline double y(double minute) { return topInset() + pixelsPerMinute() * minute; }
} // namespace timeline

// One tile of the timeline: an agenda entry at its place in a day column. Its day column paints
// it (built or not); the widget carries the entry's key, the click, the focus and what a screen
// reader reads, and acts as a button (its inner surface carries the entry's key).
class TimelineTile : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QColor colour;
        QString kindLabel;
        QString title;
        QString location;
        QString timeText;
        bool overlapping = false;
        bool active = true;
        bool isShort = false;
        bool isPoint = false;
        // Marker line and bar in pixels below the tile's top.
        double markerTop = 0;
        double barLength = 0;
    };

    TimelineTile(Look look, QWidget* parent = nullptr);
    const Look& look() const { return look_; }
    // The three text lines drawn at the current height (empty when not drawn), for tests.
    QStringList shownLines() const;
    // The same lines for a tile of that look and size.
    static QStringList shownLines(const Look& look, const QSize& size);

protected:
    // Empty: the column paints the tile.
    void paintEvent(QPaintEvent*) override {}

private:
    Look look_;
};

// The ruler left of the day columns, drawn as one widget: the hour labels and, with periods, a
// block per class period (its times as a tooltip). A screen reader reads it as "时间" with the
// periods' times as its description. Its marks keep the documented keys ("timeline-hour-<h>",
// "timeline-period-<number>") as names, for tests.
class TimelineRuler : public QWidget {
public:
    struct Mark {
        QString key;
        // The hour's text, or the period's tooltip.
        QString text;
        QRect box;
        qint64 number = 0;
        QString start;
        QString end;
    };

    explicit TimelineRuler(QWidget* parent = nullptr);
    // Lays out the hours and the blocks of these periods for a ruler this wide.
    void setPeriods(const QList<SemesterPeriod>& periods, int width);
    const QList<Mark>& hours() const { return hours_; }
    const QList<Mark>& periods() const { return periods_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QList<Mark> hours_;
    QList<Mark> periods_;
    // Each block drawn once per size and pixel ratio, as scrolling repaints the ruler often.
    QList<QImage> blockImages_;
    // The text size the blocks were drawn at.
    double blocksScale_ = 0;
};

// Draws one day or seven days of the merged agenda as columns on one vertical 24-hour scale,
// with an hour (and period) ruler; overlapping entries share their column side by side as
// ScheduleTimelineLayout places them. Knows nothing of filters: it draws the days it is given,
// takes headers and time texts from its owner and reports taps. A new content keeps the
// vertical offset; scrolling never asks the owner for anything.
//
// A day builds the widgets of the tiles in and near the hours in view (and its first and last
// tile, where Tab enters and leaves it), the others as the view scrolls to them; Tab builds the
// next tile before it gives it the focus, and a screen reader finds every tile in the day's
// column, a tile not built yet as a button that builds and presses it.
//
// Keys: "timeline-placement-<date>-<entry key>" (the tile), its surface "timed-<date>-<task id>"
// for a task, else the entry key with its first ":" replaced by "-<date>-"; the ruler's marks
// "timeline-hour-<h>", "timeline-period-<number>", "timeline-ruler", "timeline-vertical-scroll",
// "timeline-horizontal-scroll" (and its bar "timeline-horizontal-bar"), "timeline-header-scroll",
// "timeline-jump-night", "timeline-jump-day", "timeline-jump-evening", "timeline-wide-note",
// "timeline-day-<date>" (a day column).
class ScheduleTimeline : public QWidget {
    Q_OBJECT
public:
    // Makes the header of a day inside the header row it is given.
    using HeaderBuilder = std::function<QWidget*(const ScheduleDay&, QWidget* parent)>;
    using TapHandler = std::function<void(const ScheduleEntry&, const ScheduleDay&)>;
    using TimeLabel = std::function<QString(const ScheduleEntry&, const QString& date)>;

    ScheduleTimeline(const DeviceZone& device, HeaderBuilder headerBuilder, TapHandler onTap, TimeLabel timeLabel,
                     QWidget* parent = nullptr);
    ~ScheduleTimeline() override;

    // Draws these days (one or seven) with the periods of the shown semester (sorted by number)
    // in the display zone (none: the device's).
    void setContent(QList<ScheduleDay> days, QList<SemesterPeriod> periods, std::optional<QString> zone);

    const QList<ScheduleDay>& days() const { return days_; }
    int rulerWidth() const { return periods_.isEmpty() ? timeline::kRulerWidth : timeline::kRulerWidthWithPeriods; }
    int columnWidth() const { return columnWidth_; }
    bool isWide() const { return wide_; }
    // The width the day columns share: the box's inside less the ruler and the vertical bar.
    int availableWidth() const;
    int verticalOffset() const;
    int horizontalOffset() const;
    int headerOffset() const;
    QScrollArea* verticalScroll() const { return vertical_; }
    QScrollArea* horizontalScroll() const { return horizontal_; }
    QScrollBar* horizontalBar() const { return horizontalBar_; }
    // The running quick-jump animation (none when none ran yet).
    QVariantAnimation* jumpAnimation() const { return jump_; }
    // Animates the vertical position to the offset (clamped to the scroll range).
    void jumpTo(int offset);

    // A tile as the timeline places it, its widget built or not.
    struct Place {
        QString date;
        QString entryKey;
        // In the coordinates of the day columns side by side (the horizontal scroll's content).
        QRect box;
        TimelineTile::Look look;
        bool built = false;
    };
    // Every tile of the shown days, day by day in reading order (top to bottom, left to right).
    QList<Place> places() const;
    // The tile of that entry on that day, built (not scrolled to) when it waits; none when the day
    // does not show the entry.
    TimelineTile* tile(const QString& date, const QString& entryKey);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The parts the constructor builds, top to bottom, and the links between the scroll bars.
    QHBoxLayout* buildTitleRow();
    QWidget* buildHeaderLine(QWidget* box, QVBoxLayout* boxLayout); // answers the gap above the bar
    void buildBody(QWidget* box, QVBoxLayout* boxLayout);
    void buildBarLine(QWidget* box, QVBoxLayout* boxLayout);
    void connectScrolling();
    void buildRuler();
    void buildColumns();
    void relayout();
    void syncHeader();
    // Builds the tiles in and near the hours in view.
    void buildInView();

    const DeviceZone& device_;
    HeaderBuilder headerBuilder_;
    TapHandler onTap_;
    TimeLabel timeLabel_;
    QList<ScheduleDay> days_;
    QList<SemesterPeriod> periods_;
    std::optional<QString> zone_;
    QList<QList<TimelinePlacement>> placements_;
    int columnWidth_ = timeline::kMinimumDayWidth;
    int widestCluster_ = 1;
    bool wide_ = false;
    // The first offset waits until the body has its height.
    bool offsetPlaced_ = false;

    QLabel* wideNote_ = nullptr;
    QWidget* timeCell_ = nullptr;
    QScrollArea* header_ = nullptr;
    QWidget* headerRow_ = nullptr;
    QScrollArea* vertical_ = nullptr;
    QWidget* body_ = nullptr;
    TimelineRuler* ruler_ = nullptr;
    QScrollArea* horizontal_ = nullptr;
    QWidget* surface_ = nullptr;
    QScrollBar* horizontalBar_ = nullptr;
    // Room left of the sideways bar, as wide as the ruler: the bar moves only the day columns.
    QWidget* barIndent_ = nullptr;
    QList<QWidget*> columns_;
    QList<QWidget*> headers_;
    QPointer<QVariantAnimation> jump_;
};

} // namespace velorin
