// A change of the desktop's font while the timeline is shown reaches the text it draws itself
// (the ruler's hours, the tiles' titles) and its own labels, without building it again; a timeline
// built afterwards draws at the new size too.

#include "day_schedule_fixture.h"

#include "support/desktop_font.h"
#include "support/drawn_texts.h"
#include "ui/look/theme.h"

#include <QFontInfo>

#include <set>

using namespace velorin;
using namespace velorin::test;

namespace {

std::set<int> rulerTextSizes(QWidget* ruler)
{
    std::set<int> sizes;
    for (const DrawnTexts::Text& drawn : drawnTexts(ruler))
        sizes.insert(QFontInfo(drawn.font).pixelSize());
    return sizes;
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
