// A change of the desktop's font while the timeline is shown reaches the text it draws itself
// (the ruler's hours, the tiles' titles) and its own labels, without building it again; a timeline
// built afterwards draws at the new size too.

#include "day_schedule_fixture.h"

#include "support/desktop_font.h"
#include "ui/look/theme.h"

#include <QFontInfo>
#include <QPaintEngine>
#include <QPainterPath>
#include <QTextItem>

#include <set>

using namespace velorin;
using namespace velorin::test;

namespace {

// A paint device that draws nothing and keeps the pixel sizes of the text drawn on it.
class DrawnFontSizes final : public QPaintDevice {
public:
    std::set<int> sizes() const { return engine_.sizes; }
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return 2000;
        case PdmHeight: return 3000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        case PdmDepth: return 32;
        case PdmNumColors: return 0;
        default: return 1000;
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override
        {
            sizes.insert(QFontInfo(item.font()).pixelSize());
        }
        Type type() const override { return QPaintEngine::User; }

        std::set<int> sizes;
    };
    mutable Engine engine_;
};

std::set<int> rulerTextSizes(QWidget* ruler)
{
    // Drawn as on screen first: a static text drawn on a plain paint engine keeps the font it was
    // last drawn in on the screen.
    QImage screen(ruler->size(), QImage::Format_ARGB32_Premultiplied);
    ruler->render(&screen);
    DrawnFontSizes device;
    ruler->render(&device);
    return device.sizes();
}

class TimelineFontChangeTest : public DayScheduleTest {
protected:
    void TearDown() override
    {
        DayScheduleTest::TearDown();
        restoreDesktopFont();
    }
};

TEST_F(TimelineFontChangeTest, TheShownTimelineFollowsADesktopFontChange)
{
    seedWeek();
    openPanel();
    ScheduleTimeline* timeline = panel->timeline();
    ASSERT_NE(timeline, nullptr);
    auto* ruler = find(QStringLiteral("timeline-ruler"));
    ASSERT_NE(ruler, nullptr);
    const QStringList labels{QStringLiteral("timeline-title"), QStringLiteral("timeline-time-cell")};
    const auto labelSizes = [&] {
        QList<int> sizes;
        for (const QString& key : labels) {
            QWidget* label = find(key);
            sizes.append(label ? QFontInfo(label->font()).pixelSize() : 0);
        }
        return sizes;
    };
    // A title that fills most of a line of a tile of a fixed size: wrapped at a larger font.
    TimelineTile::Look look;
    look.title = QStringLiteral("线性代数期中复习");
    const QSize tileSize(120, 200);
    const auto titleLines = [&] { return TimelineTile::shownLines(look, tileSize).at(1).count(QLatin1Char('\n')) + 1; };

    const std::set<int> rulerBefore = rulerTextSizes(ruler);
    const QList<int> labelsBefore = labelSizes();
    const int linesBefore = titleLines();
    ASSERT_EQ(linesBefore, 1);
    // The hours and the periods' names at 10 px, the periods' times at 9.
    ASSERT_EQ(rulerBefore, (std::set<int>{9, 10}));
    ASSERT_EQ(labelsBefore, (QList<int>{14, 11}));

    useDesktopFont(theme::kReferencePointSize * 1.6);
    flushEvents();
    ASSERT_DOUBLE_EQ(theme::textScale(), 1.6);
    EXPECT_EQ(rulerTextSizes(ruler), (std::set<int>{14, 16})) << "the ruler's hours and periods";
    EXPECT_EQ(labelSizes(), (QList<int>{22, 18})) << "the title and the time cell";
    EXPECT_EQ(titleLines(), 2) << "the tiles' titles";

    // Built after the change: the same sizes.
    openPanel();
    auto* newRuler = find(QStringLiteral("timeline-ruler"));
    ASSERT_NE(newRuler, nullptr);
    EXPECT_EQ(rulerTextSizes(newRuler), (std::set<int>{14, 16}));
    EXPECT_EQ(labelSizes(), (QList<int>{22, 18}));
}

} // namespace
