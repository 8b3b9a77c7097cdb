/*
 * Checks how plain text is split into text and address pieces, and how notes become markup with
 * links. The parser runs over a table of inputs with their exact pieces, so order, borders and
 * targets are all pinned down. The markup test takes one string that mixes tags, a script link and
 * a real address, and looks for what may and may not come out of it.
 */
#include "ui/widgets/web_link_text.h"
#include "ui/widgets/wrap_label.h"
#include "domain/attachments/web_url_linkifier.h"

#include <gtest/gtest.h>

using namespace velorin;

namespace {

using Piece = WebUrlLinkifier::Piece;

// An empty target is what marks a piece as plain text. The link helper takes both strings because
// they can differ, as for a www address that gains https in its target only.
Piece text(const char* value) { return Piece{QString::fromUtf8(value), QString()}; }
Piece link(const char* shown, const char* target) { return Piece{QString::fromUtf8(shown), QString::fromUtf8(target)}; }

TEST(WebUrlLinkifier, FindsAddressesTheWayTheNotesNeed)
{
    struct Case {
        const char* name;
        const char* input;
        QList<Piece> expected;
    };
    const Case cases[] = {
        {"a full stop after the address stays text", "见 https://example.edu/a.",
         {text("见 "), link("https://example.edu/a", "https://example.edu/a"), text(".")}},
        {"a closing parenthesis without its opener stays text", "(https://example.edu/a)",
         {text("("), link("https://example.edu/a", "https://example.edu/a"), text(")")}},
        {"a balanced pair inside the address is kept", "https://en.example.org/wiki/Set_(math)",
         {link("https://en.example.org/wiki/Set_(math)", "https://en.example.org/wiki/Set_(math)")}},
        {"www links to https and shows the text as written", "WWW.Example.edu/x",
         {link("WWW.Example.edu/x", "https://WWW.Example.edu/x")}},
        {"Chinese punctuation ends the address", "网址http://a.example.cn/b，请查看",
         {text("网址"), link("http://a.example.cn/b", "http://a.example.cn/b"), text("，请查看")}},
        {"ideographic space ends the address", "http://a.example.cn/b\u3000下一项",
         {link("http://a.example.cn/b", "http://a.example.cn/b"), text("\u3000下一项")}},
        {"ftp stays text", "ftp://files.example.edu/a", {text("ftp://files.example.edu/a")}},
        {"a scheme without a host stays text", "打开 https:// 看看", {text("打开 https:// 看看")}},
        {"inside a word is no address", "xhttps://example.edu", {text("xhttps://example.edu")}},
        {"several addresses", "a https://x.example b www.y.example!",
         {text("a "), link("https://x.example", "https://x.example"), text(" b "),
          link("www.y.example", "https://www.y.example"), text("!")}},
        {"empty text gives nothing", "", {}},
    };
    for (const Case& c : cases) {
        // All rows report from the same line below, so a failure needs the row's name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WebUrlLinkifier::parse(QString::fromUtf8(c.input)), c.expected);
    }
}

TEST(WebLinkText, OutsideTextIsEscapedAndOnlyAddressesBecomeLinks)
{
    // Long runs carry break hints (zero-width spaces), which are no markup.
    const QString markup = wraptext::withoutBreakHints(WebLinkText::markup(QStringLiteral(
        "<img src=x onerror=alert(1)> & <a href=\"javascript:x\">点</a> https://ok.example/?a=1&b=\"2\"")));
    EXPECT_FALSE(markup.contains(QStringLiteral("<img")));
    // Looks for an unescaped quote after href=, since the word javascript itself may stay as
    // visible text.
    EXPECT_FALSE(markup.contains(QStringLiteral("href=\"javascript")));
    EXPECT_TRUE(markup.contains(QStringLiteral("&lt;img src=x onerror=alert(1)&gt; &amp; &lt;a href=")));
    EXPECT_EQ(markup.count(QStringLiteral("<a href=")), 1);
    // The straight quote ends the address; the rest stays escaped text.
    EXPECT_TRUE(markup.contains(QStringLiteral("<a href=\"https://ok.example/?a=1&amp;b=\"")));
    EXPECT_TRUE(markup.contains(QStringLiteral("</a>&quot;2&quot;")));
}

} // namespace
