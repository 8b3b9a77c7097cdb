/*
 * The tests turn Markdown into the course page's element tree and compare its printed form with an
 * expected string. Each table row goes through tree(), which parses and prints, and check()
 * reports a mismatch under the row's name. In the printed form, attributes stand in brackets and
 * children in braces. Block rules, inline rules and bare addresses have separate tables, and a
 * last test feeds in a long page of unclosed markup.
 */
#include "domain/attachments/course_markdown_tree.h"
#include "support/printers.h"

#include <gtest/gtest.h>

using namespace velorin;

namespace {

QString tree(const QString& markdown) { return debugString(courseMarkdownTree(markdown)); }

struct Case {
    const char* what;
    const char* markdown;
    const char* tree;
};

void check(const Case* begin, const Case* end)
{
    // EXPECT_EQ lets the loop go on after a mismatch, so one run shows all failing rows.
    for (const Case* c = begin; c != end; ++c)
        EXPECT_EQ(tree(QString::fromUtf8(c->markdown)), QString::fromUtf8(c->tree)) << c->what;
}

} // namespace

TEST(CourseMarkdownTreeTest, BlockRules)
{
    // Some rows depend on order. A repeated heading gets a numbered id, here 教材-intro-1. Footnotes
    // are numbered by first reference, so [^b], used first, becomes 1 and is listed first although
    // it is defined second. An alert needs its marker alone on the line; with text behind it, the
    // block stays a quote.
    const Case cases[] = {
        {"headings with ids, setext too", "# 教材 Intro\n\nSub\n---\n\n# 教材 Intro",
         "h1[id=教材-intro]{\"教材 Intro\"} h2[id=sub]{\"Sub\"} h1[id=教材-intro-1]{\"教材 Intro\"}"},
        {"fenced code", "```cpp\nint x;\n```", "pre{code[class=language-cpp]{\"int x;\n\"}}"},
        {"table with alignment", "| 列 | 数 |\n|:--|--:|\n| a | 1 |",
         "table{tr[header=true]{th[align=left]{\"列\"} th[align=right]{\"数\"}} tr{td[align=left]{\"a\"} td[align=right]{\"1\"}}}"},
        {"task items in both list kinds", "- [ ] 待办\n- [x] 完成\n\n1. [x] 第一\n2. 普通",
         "ul{li[checked=false]{p{\"待办\"}} li[checked=true]{p{\"完成\"}}} "
         "ol[start=1]{li[checked=true]{p{\"第一\"}} li{p{\"普通\"}}}"},
        {"footnotes numbered by first reference", "正文[^b]和[^a]。\n\n[^a]: 甲\n[^b]: 乙",
         "p{\"正文\" sup[footnote=1] \"和\" sup[footnote=2] \"。\"} "
         "footnotes{footnote[number=1]{p{\"乙\"}} footnote[number=2]{p{\"甲\"}}}"},
        {"alert", "> [!WARNING]\n> 截止前提交", "alert[kind=warning]{p{\"截止前提交\"}}"},
        {"a plain quote stays a quote", "> [!NOTE] 同一行\n", "blockquote{p{\"[!NOTE] 同一行\"}}"},
        {"soft break is a line break", "第一行\n第二行", "p{\"第一行\" br \"第二行\"}"},
        {"rule", "上\n\n---\n\n下", "p{\"上\"} hr p{\"下\"}"},
        {"html block shown as text", "<div onclick=\"x\">hi</div>", "html{\"<div onclick=\"x\">hi</div>\"}"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(CourseMarkdownTreeTest, InlineRules)
{
    // Several rows hold near misses that must stay plain: :nope: is no known short code, the :30:
    // inside 10:30:00 is not taken for one, and #12345 has five digits, so its code span gets no
    // colour.
    const Case cases[] = {
        {"emphasis and strikethrough", "*斜* **粗** ~~删~~", "p{em{\"斜\"} \" \" strong{\"粗\"} \" \" del{\"删\"}}"},
        {"emoji short codes", "好 :smile: :+1: :nope: 10:30:00", "p{\"好 😄 👍 :nope: 10:30:00\"}"},
        {"colour swatches in code spans", "`#2563A6` `rgb(1, 2, 3)` `hsl(120, 50%, 50%)` `#12345`",
         "p{code[color=#2563A6]{\"#2563A6\"} \" \" code[color=rgb(1, 2, 3)]{\"rgb(1, 2, 3)\"} \" \" "
         "code[color=hsl(120, 50%, 50%)]{\"hsl(120, 50%, 50%)\"} \" \" code{\"#12345\"}}"},
        {"inline html as text", "a <b>粗</b>", "p{\"a \" html{\"<b>\"} \"粗\" html{\"</b>\"}}"},
        {"ftp and e-mail autolinks", "ftp://files.example.org 与 me@example.com",
         "p{a[href=ftp://files.example.org]{\"ftp://files.example.org\"} \" 与 \" a[href=mailto:me@example.com]{\"me@example.com\"}}"},
        {"angle autolink", "<https://a.example>", "p{a[href=https://a.example]{\"https://a.example\"}}"},
        {"markdown link", "[教学网站](https://jw.example.edu)", "p{a[href=https://jw.example.edu]{\"教学网站\"}}"},
        {"attachment image", "![图](attachment:a1 \"标题\")", "p{img[src=attachment:a1,alt=图,title=标题]}"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(CourseMarkdownTreeTest, BareWebAddressesAndTheirOddities)
{
    const Case cases[] = {
        {"www gets https", "见 www.example.com 吧", "p{\"见 \" a[href=https://www.example.com]{\"www.example.com\"} \" 吧\"}"},
        {"chinese punctuation ends a run", "看https://a.example/x，再说",
         "p{\"看\" a[href=https://a.example/x]{\"https://a.example/x\"} \"，再说\"}"},
        {"trailing stop back to text", "到 https://a.example/x.", "p{\"到 \" a[href=https://a.example/x]{\"https://a.example/x\"} \".\"}"},
        {"balanced parentheses kept", "(https://a.example/wiki/A_(b))",
         "p{\"(\" a[href=https://a.example/wiki/A_(b)]{\"https://a.example/wiki/A_(b)\"} \")\"}"},
        {"emphasis inside an address stays part of it", "https://a.example/*x*_y_",
         "p{a[href=https://a.example/*x*_y_]{\"https://a.example/*x*_y_\"}}"},
        {"an address in link text takes the rest of the run, and no link is left",
         "[https://a.example](https://b.example)", "p{\"[https://a.example](https://b.example)\"}"},
        {"an e-mail containing www.", "写信 www.li@qq.com 或 li.www.x@qq.com",
         "p{\"写信 \" a[href=https://www.li@qq.com]{\"www.li@qq.com\"} \" 或 li.\" a[href=https://www.x@qq.com]{\"www.x@qq.com\"}}"},
        {"a plain e-mail", "li@qq.com", "p{a[href=mailto:li@qq.com]{\"li@qq.com\"}}"},
        {"scheme without host stays text", "http:// 和 http://)", "p{\"http:// 和 http://)\"}"},
        {"code span keeps its address", "`https://a.example`", "p{code{\"https://a.example\"}}"},
        {"capital scheme", "HTTPS://A.example", "p{a[href=HTTPS://A.example]{\"HTTPS://A.example\"}}"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(CourseMarkdownTreeTest, NestedEmphasisAndBracketsOfAFullPageStayLinear)
{
    QString body;
    // The fragment opens emphasis and brackets that are never closed, so openers pile up with each
    // repetition. This is the kind of input on which searching back for a match can become
    // quadratic.
    while (body.size() < 20000)
        body += QStringLiteral("*[_**[`x` ![a](b) [c](https://d.example/(e)) www.f.example ");
    // The last repetition is cut wherever the limit falls, so the page may also end in the middle
    // of a construct.
    body.truncate(20000);
    const QList<MarkdownElement> nodes = courseMarkdownTree(body);
    // The fragment holds no line break, so the whole body is one paragraph. The child count shows
    // that its inline parts were really parsed and not returned as one piece of text.
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_GT(nodes.first().children.size(), 1000);
}
