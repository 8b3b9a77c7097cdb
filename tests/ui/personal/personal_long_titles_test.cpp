// The personal schedules and rules pages at 390 px and with titles of 120 characters: the three
// buttons wrap onto a second line, and every card, search field and state label stays inside the
// window, wide and narrow.

#include "personal_fixture.h"

#include "support/screenshot.h"
#include "support/window_width.h"

#include <QPushButton>

namespace velorin::test {
namespace {

class PersonalLongTitleTest : public PersonalScreensTest {
protected:
    void seedLongTitles()
    {
        putSchedule(oneOff("p-zh", wall("2026-09-03", "18:00"), wall("2026-09-03", "19:30"), longChineseTitle(),
                           QStringLiteral("active"), kShanghai, longLatinTitle()));
        putSchedule(oneOff("p-en", wall("2026-09-05", "19:00"), wall("2026-09-05", "21:30"), longLatinTitle(),
                           QStringLiteral("active"), kShanghai, longChineseTitle()));
        putRule(
            weeklyRule("r-long", "2026-09-01", "2026-09-30", 4, "19:00", "21:00", kShanghai, true, longChineseTitle()));
        startSpace();
    }

    void expectInside(int width, const QStringList& keys)
    {
        EXPECT_EQ(stack->width(), width);
        EXPECT_EQ(widgetsPastWindowEdge(*stack).join(u'\n').toStdString(), "");
        for (const QString& key : keys)
            EXPECT_TRUE(shownInsideWidth(*stack, key)) << key.toStdString();
    }
};

TEST_F(PersonalLongTitleTest, TheSchedulesAndRulesPagesStayInsideTheWindow)
{
    seedLongTitles();
    for (const int width : {1120, 390}) {
        SCOPED_TRACE(width);
        stack = std::make_unique<PageStack>();
        stack->resize(width, 700);
        stack->show();
        PersonalSchedulesScreen* page = openSchedules();
        expectInside(width, {QStringLiteral("personal-import"), QStringLiteral("personal-new"),
                             QStringLiteral("personal-rules-manager"), QStringLiteral("personal-search"),
                             QStringLiteral("personal-state-p-zh"), QStringLiteral("personal-state-p-en"),
                             QStringLiteral("personal-delete-p-en")});
        // The import button shows its upload icon like the others show theirs.
        EXPECT_FALSE(findByName<QPushButton>(page, QStringLiteral("personal-import"))->icon().isNull());
        openRules();
        expectInside(width, {QStringLiteral("page-back")});
        stack.reset();
        flushEvents();
    }
}

TEST_F(PersonalLongTitleTest, Screenshots)
{
    seedLongTitles();
    openSchedules();
    EXPECT_EQ(saveScreenshots(*stack, QStringLiteral("personal"), QStringLiteral("long-titles-schedules")).size(), 2);
    openRules();
    EXPECT_EQ(saveScreenshots(*stack, QStringLiteral("personal"), QStringLiteral("long-titles-rules")).size(), 2);
}

} // namespace
} // namespace velorin::test
