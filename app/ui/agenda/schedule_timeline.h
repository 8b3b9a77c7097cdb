#pragma once

#include "domain/agenda/schedule_timeline_layout.h"
#include "models/academic/semester_period.h"

#include <QAbstractButton>
#include <QImage>
#include <QList>
#include <QStaticText>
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

// One tile of the timeline: an agenda entry at its place in a day column. It paints itself and
// acts as a button (its inner surface carries the entry's key).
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
    // Paints the tile, and its focus ring, with its top left at origin. Its day column paints
    // every tile in one pass (one painter for the column, not one per tile).
    void paintTo(QPainter& painter, const QPointF& origin);
    void paintFocusRing(QPainter& painter, const QPointF& origin) const;

protected:
    // Empty: the column paints the tile.
    void paintEvent(QPaintEvent*) override {}

private:
    // Texts placed for one size, so that a repaint (scrolling) only draws them.
    struct PlacedText {
        QPointF at;
        QStaticText text;
        const QFont* font;
        QColor colour;
    };
    void prepare();
    void draw(QPainter& painter, const QPointF& origin);

    Look look_;
    QSize preparedFor_;
    QList<PlacedText> texts_;
    QImage image_;
};

// Draws one day or seven days of the merged agenda as columns on one vertical 24-hour scale,
// with an hour (and period) ruler; overlapping entries share their column side by side as
// ScheduleTimelineLayout places them. Knows nothing of filters: it draws the days it is given,
// takes headers and time texts from its owner and reports taps. A new content keeps the
// vertical offset; scrolling never asks the owner for anything.
//
// Keys: "timeline-placement-<date>-<entry key>" (the tile), its surface "timed-<date>-<task id>"
// for a task, else the entry key with its first ":" replaced by "-<date>-"; "timeline-hour-<h>",
// "timeline-period-<number>", "timeline-ruler", "timeline-vertical-scroll",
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
    QWidget* makeTile(const TimelinePlacement& placement, const ScheduleDay& day, QWidget* column);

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
    QWidget* ruler_ = nullptr;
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
