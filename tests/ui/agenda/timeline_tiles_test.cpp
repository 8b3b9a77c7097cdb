// The day timeline builds the widgets of the tiles near the hours in view and the others as the
// view comes to them, while it paints, places, names and lets the keyboard and a screen reader
// reach every tile as if all were built; its ruler is one painted widget.

#include "day_schedule_fixture.h"

#include "ui/agenda/agenda_entry_dialog.h"
#include "ui/look/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include <cmath>

using namespace velorin;
using namespace velorin::test;

namespace {

constexpr char kTilesDay[] = "2026-09-16";

// The day's tasks: one starting at half past every third hour, each an hour long.
QString tilesTitle(int hour) { return QStringLiteral("整点任务 %1").arg(hour, 2, 10, QLatin1Char('0')); }

class TimelineTilesTest : public DayScheduleTest {
protected:
    void seedDay()
    {
        clock.set(at(kTilesDay, "10:00"));
        putTerm();
        for (int hour = 0; hour < 24; hour += 3) {
            const QString time = QStringLiteral("%1:30").arg(hour, 2, 10, QLatin1Char('0'));
            const QString end = QStringLiteral("%1:30").arg(hour + 1, 2, 10, QLatin1Char('0'));
            putTask(task(QStringLiteral("t-%1").arg(hour), tilesTitle(hour), TaskCategory::study, std::nullopt,
                         at(kTilesDay, time), at(kTilesDay, end)));
        }
        start();
        startSpace();
    }

    ScheduleTimeline* timeline() const { return panel->timeline(); }

    // Where the layout puts the day's tiles at the timeline's column width, in reading order, in
    // the coordinates of the columns side by side: worked out here from the placements alone.
    QList<std::pair<QString, QRect>> expectedPlaces() const
    {
        QList<std::pair<QString, QRect>> places;
        const QList<ScheduleDay>& days = timeline()->days();
        for (qsizetype d = 0; d < days.size(); ++d) {
            QList<TimelinePlacement> placed = ScheduleTimelineLayout::arrange(days.at(d), "Asia/Shanghai", *zone);
            std::stable_sort(placed.begin(), placed.end(), [](const TimelinePlacement& a, const TimelinePlacement& b) {
                return a.top != b.top ? a.top < b.top : a.column < b.column;
            });
            const int width = timeline()->columnWidth();
            for (const TimelinePlacement& p : placed) {
                const double share = double(width) / p.columnCount;
                places.append({p.entry.key(),
                               QRect(int(d) * width + int(std::round(p.column * share + 3)),
                                     int(std::round(timeline::y(p.top))), std::max(1, int(std::round(share - 6))),
                                     std::max(1, int(std::round(timeline::pixelsPerMinute() * (p.bottom - p.top)))))});
            }
        }
        return places;
    }

    // The built tile's placement widget, where the tile is, in the same coordinates.
    QRect builtBox(const QString& entryKey) const
    {
        QWidget* holder = find(QStringLiteral("timeline-placement-") + kTilesDay + QLatin1Char('-') + entryKey);
        QWidget* surface = timeline()->horizontalScroll()->widget();
        if (!holder)
            return {};
        const auto* tile = holder->findChild<TimelineTile*>();
        EXPECT_TRUE(tile && tile->geometry() == QRect(QPoint(0, 0), holder->size())) << entryKey.toStdString();
        return QRect(holder->mapTo(surface, QPoint(0, 0)), holder->size());
    }

    bool built(const QString& entryKey) const
    {
        for (const ScheduleTimeline::Place& place : timeline()->places()) {
            if (place.entryKey == entryKey)
                return place.built;
        }
        return false;
    }

    // The part of the body in view, in the columns' coordinates.
    std::pair<int, int> shownRows() const
    {
        const int top = timeline()->verticalScroll()->verticalScrollBar()->value();
        return {top, top + timeline()->verticalScroll()->viewport()->height()};
    }

    bool inView(QWidget* widget) const
    {
        QWidget* viewport = timeline()->verticalScroll()->viewport();
        const QRect box(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
        return viewport->rect().contains(box);
    }
};

TEST_F(TimelineTilesTest, TheSameTilesAtTheSamePlacesWideAndNarrowWhetherBuiltOrNot)
{
    seedDay();
    // Wide and narrow, the same tiles in the same order at the same hours; only the column's
    // width differs.
    QMap<int, QStringList> rows;
    for (const int width : {1120, 390}) {
        SCOPED_TRACE(width);
        openPanel({width, 1500});
        const QList<std::pair<QString, QRect>> expected = expectedPlaces();
        ASSERT_EQ(expected.size(), 8);
        QList<std::pair<QString, QRect>> placed;
        for (const ScheduleTimeline::Place& place : timeline()->places()) {
            placed.append({place.entryKey, place.box});
            rows[width].append(QStringLiteral("%1 %2+%3").arg(place.entryKey).arg(place.box.top()).arg(place.box.height()));
        }
        EXPECT_EQ(placed, expected);

        // Built: the first and last tile and those near the hours in view (07:00 on); a built tile
        // stands where the layout puts it.
        const auto [top, bottom] = shownRows();
        const int margin = int(std::round(timeline::pixelsPerMinute() * 120));
        QStringList waiting;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const auto& [key, box] = expected.at(i);
            const bool near = box.bottom() >= top - margin && box.top() <= bottom + margin;
            EXPECT_EQ(built(key), near || i == 0 || i == expected.size() - 1) << key.toStdString();
            if (built(key))
                EXPECT_EQ(builtBox(key), box) << key.toStdString();
            else
                waiting.append(key);
        }
        EXPECT_EQ(waiting, (QStringList{"task:t-3", "task:t-18"}));

        // A tile not built is painted all the same, its bar in its kind's colour.
        auto* column = find(QStringLiteral("timeline-day-") + kTilesDay);
        const QImage drawn = column->grab().toImage();
        const QRect waitingBox = expected.at(1).second;
        const QPoint bar = waitingBox.topLeft() - column->pos() + QPoint(1, waitingBox.height() / 2);
        EXPECT_EQ(drawn.pixelColor(bar * drawn.devicePixelRatio()), QColor(0x31, 0x7D, 0x68));

        // Scrolled to the evening and back to the night, every tile is built, each in its place.
        QScrollBar* scroll = timeline()->verticalScroll()->verticalScrollBar();
        scroll->setValue(scroll->maximum());
        EXPECT_TRUE(built("task:t-18"));
        scroll->setValue(0);
        flushEvents();
        for (const auto& [key, box] : expected)
            EXPECT_EQ(builtBox(key), box) << key.toStdString();
        panel.reset();
        flushEvents();
    }
    EXPECT_EQ(rows.value(390), rows.value(1120));
}

TEST_F(TimelineTilesTest, TabAndAScreenReaderReachATileOutOfView)
{
    seedDay();
    openPanel({1120, 1500});
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    ASSERT_FALSE(built("task:t-18"));

    // Tab from the tile at 15:30 builds the one at 18:30, gives it the focus and scrolls it into view.
    TimelineTile* afternoon = tileOf(kTilesDay, "task:t-15");
    ASSERT_NE(afternoon, nullptr);
    afternoon->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    flushEvents();
    auto* evening = qobject_cast<TimelineTile*>(QApplication::focusWidget());
    ASSERT_NE(evening, nullptr);
    EXPECT_EQ(evening->accessibleName(), "任务，" + tilesTitle(18));
    EXPECT_TRUE(inView(evening));
    QTest::keyClick(evening, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "任务，" + tilesTitle(21));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), afternoon);

    // The day's column lists every tile for a screen reader in reading order, the one at 03:30
    // not built yet: a button of the tile's name and description, which opens the entry.
    timeline()->verticalScroll()->verticalScrollBar()->setValue(timeline::initialOffset());
    ASSERT_FALSE(built("task:t-3"));
    QAccessibleInterface* column =
        QAccessible::queryAccessibleInterface(find(QStringLiteral("timeline-day-") + kTilesDay));
    ASSERT_NE(column, nullptr);
    ASSERT_EQ(column->childCount(), 8);
    QStringList names;
    for (int i = 0; i < column->childCount(); ++i) {
        QAccessibleInterface* child = column->child(i);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(column->indexOfChild(child), i);
        EXPECT_EQ(child->parent(), column);
        // A built tile is read through its placement's widget, as always.
        QAccessibleInterface* button = child->childCount() == 1 ? child->child(0) : child;
        EXPECT_EQ(button->role(), QAccessible::Button);
        EXPECT_FALSE(button->state().invisible);
        names.append(button->text(QAccessible::Name));
    }
    QStringList expectedNames;
    for (int hour = 0; hour < 24; hour += 3)
        expectedNames.append("任务，" + tilesTitle(hour));
    EXPECT_EQ(names, expectedNames);

    QAccessibleInterface* night = column->child(1);
    EXPECT_EQ(night->object(), nullptr);
    EXPECT_EQ(night->text(QAccessible::Description), "任务，" + tilesTitle(3) + "，03:30–04:30，查看详情");
    ASSERT_NE(night->actionInterface(), nullptr);
    night->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    auto* dialog = waitForDialog<AgendaEntryDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(built("task:t-3"));
    EXPECT_TRUE(inView(tileOf(kTilesDay, "task:t-3")));
    // Now the tile itself stands at its place in the column.
    EXPECT_EQ(column->child(1)->object(), find(QStringLiteral("timeline-placement-") + kTilesDay + "-task:t-3"));
    const QPointer<QWidget> guard(dialog);
    dialog->reject();
    EXPECT_TRUE(waitUntilClosed(guard));
}

TEST_F(TimelineTilesTest, TheRulerPaintsItsHoursAndPeriodsAndTellsTheirTimes)
{
    seedDay();
    openPanel({1120, 1500});
    auto* ruler = find<TimelineRuler>(QStringLiteral("timeline-ruler"));
    ASSERT_NE(ruler, nullptr);
    // One widget: no label or block of its own.
    EXPECT_TRUE(ruler->findChildren<QWidget*>().isEmpty());

    ASSERT_EQ(ruler->hours().size(), 25);
    for (int h = 0; h <= 24; ++h) {
        const TimelineRuler::Mark& hour = ruler->hours().at(h);
        EXPECT_EQ(hour.key, "timeline-hour-" + QString::number(h));
        EXPECT_EQ(hour.text, QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0')));
        // 8 px above its hour's line.
        EXPECT_EQ(hour.box, QRect(0, int(std::round(timeline::y(60.0 * h))) - theme::scaled(8), 46, theme::scaled(14)));
    }
    QStringList periods;
    for (const TimelineRuler::Mark& period : ruler->periods())
        periods.append(period.key + " " + period.text);
    EXPECT_EQ(periods, (QStringList{"timeline-period-1 第 1 节 08:00–08:45", "timeline-period-2 第 2 节 08:55–09:40",
                                    "timeline-period-3 第 3 节 10:00–10:45", "timeline-period-4 第 4 节 10:55–11:40"}));
    const TimelineRuler::Mark& first = ruler->periods().first();
    EXPECT_EQ(first.box, QRect(47, int(std::round(timeline::y(480))), ruler->width() - 3 - 47,
                               int(std::round(timeline::y(525))) - int(std::round(timeline::y(480)))));
    // A screen reader reads the periods' times from the ruler.
    EXPECT_EQ(ruler->accessibleName(), "时间");
    EXPECT_EQ(ruler->accessibleDescription(),
              "第 1 节 08:00–08:45；第 2 节 08:55–09:40；第 3 节 10:00–10:45；第 4 节 10:55–11:40");

    // Painted: the block's fill, and an hour's text in the label's box.
    const QImage drawn = ruler->grab().toImage();
    const double ratio = drawn.devicePixelRatio();
    EXPECT_EQ(drawn.pixelColor(QPoint(first.box.right() - 1, first.box.top() + 1) * ratio), QColor(0xEA, 0xF3, 0xEE));
    const QRect eight = ruler->hours().at(8).box;
    bool inked = false;
    for (int x = eight.left(); x <= eight.right() && !inked; ++x) {
        for (int y = eight.top(); y <= eight.bottom() && !inked; ++y)
            inked = drawn.pixelColor(QPoint(x, y) * ratio) != drawn.pixelColor(QPoint(eight.left(), eight.top()) * ratio);
    }
    EXPECT_TRUE(inked);

    // The pointer resting on a block shows its times; elsewhere on the ruler, nothing.
    QHelpEvent onBlock(QEvent::ToolTip, first.box.center(), ruler->mapToGlobal(first.box.center()));
    QApplication::sendEvent(ruler, &onBlock);
    EXPECT_EQ(QToolTip::text(), first.text);
    const QPoint aside(10, int(timeline::y(20 * 60)));
    QHelpEvent offBlock(QEvent::ToolTip, aside, ruler->mapToGlobal(aside));
    QApplication::sendEvent(ruler, &offBlock);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
}

} // namespace
