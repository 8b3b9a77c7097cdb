// The assistant at 390 px while a request runs, and its cards with titles of 120 characters (a
// draft, a batch, a found task): the page stays as wide as the window and its settings button and
// quota card stay on screen.

#include "ai_screen_fixture.h"

#include "support/screenshot.h"
#include "support/window_width.h"
#include "ui/ai/ai_screen.h"

namespace velorin::test {
namespace {

// Gives the text as a complete JSON string, quotes and escapes included, which is why the
// templates below write a bare %1 and not "%1".
QString longTitleJson(const QString& text)
{
    QString quoted;
    appendJsonString(quoted, text);
    return quoted;
}

class AiLongTitleTest : public AiScreenTest {
protected:
    // The window's own width is checked first: content that forced the window wider could
    // otherwise still lie inside its edge. The names of widgets past the edge are joined into one
    // string, so a failure prints them.
    void expectInside(int width, const QStringList& keys = {})
    {
        EXPECT_EQ(window->width(), width);
        EXPECT_EQ(widgetsPastWindowEdge(*window).join(u'\n').toStdString(), "");
        for (const QString& key : keys)
            EXPECT_TRUE(shownInsideWidth(*window, key)) << key.toStdString();
    }
};

TEST_F(AiLongTitleTest, ARunningRequestKeepsTheNarrowPageInsideTheWindow)
{
    // Set before the request is sent, so that the answer is held back and the page stays in its
    // running state while it is measured.
    hold = std::make_shared<AsyncEvent>();
    show(QSize(390, 700));
    type(QStringLiteral("ai-input"), longLatinTitle());
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-generate")));
    flushEvents();
    ASSERT_TRUE(shown(QStringLiteral("ai-cancel")));
    expectInside(390, {QStringLiteral("ai-settings"), QStringLiteral("ai-generate"), QStringLiteral("ai-cancel")});
    saveScreenshots(*window, QStringLiteral("ai"), QStringLiteral("long-titles-generating"));
    // Nothing in this test releases the held answer, so the request is ended by cancelling it.
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-cancel")));
    settle();
}

TEST_F(AiLongTitleTest, CardsWithLongTitlesStayInsideTheWindow)
{
    ownKey();
    put(VeloTask("t-long", longLatinTitle(), longChineseTitle(), TaskCategory::personal, TaskStatus::todo, std::nullopt,
                 std::nullopt, std::nullopt, kNow, kNow, std::nullopt, kUser, std::nullopt, 1));
    // The second item carries a clarification as long as its title, so that line is tested for
    // width too. The four texts go into one arg() call, which replaces all places in one pass and
    // leaves any % inside a title alone.
    const QString batch =
        QStringLiteral(
            R"({"kind":"task_batch","message":%1,"items":[{"source":%2,"clarification":"","task":{"title":%3,"notes":"","category":"personal","start_local":null,"end_local":null,"due_local":"2026-09-03T18:00"}},{"source":%4,"clarification":%4,"task":{"title":%4,"notes":"","category":"study","start_local":null,"end_local":null,"due_local":"2026-09-04T18:00"}}]})")
            .arg(longTitleJson(longChineseTitle()), longTitleJson(longLatinTitle()), longTitleJson(longLatinTitle()),
                 longTitleJson(longChineseTitle()));
    const QString update =
        QStringLiteral(
            R"({"kind":"task_update","message":%1,"query":{"text":%2,"status":"active","date_field":null,"from_local":null,"until_local":null},"changes":{"status":"done"}})")
            .arg(longTitleJson(longChineseTitle()), longTitleJson(longLatinTitle()));
    struct Case {
        const char* name;
        QString answer;
    };
    const Case cases[] = {
        {"draft", draftAnswer(longChineseTitle(), longLatinTitle())}, {"batch", batch}, {"task-update", update}};
    // Three answers at two widths make six rounds, each with its own window and a single queued
    // answer.
    for (const Case& c : cases) {
        for (const int width : {1120, 390}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            answers = {c.answer};
            show(QSize(width, 700));
            // Both titles are typed because the batch names them as its sources, and a source
            // missing from the request gets the answer refused.
            sendRequest(longLatinTitle() + QStringLiteral("；") + longChineseTitle());
            ASSERT_TRUE(shown(QStringLiteral("ai-result-heading"))) << allText(window.get()).toStdString();
            expectInside(width, {QStringLiteral("ai-settings")});
            if (width == 390)
                saveScreenshots(*window, QStringLiteral("ai"), QStringLiteral("long-titles-") + QLatin1String(c.name),
                                ScreenshotHeight::Content);
            // The old window is destroyed and pending events are handled before the next show(),
            // so no card or width carries over into the next round.
            window.reset();
            flushEvents();
        }
    }
}

} // namespace
} // namespace velorin::test
