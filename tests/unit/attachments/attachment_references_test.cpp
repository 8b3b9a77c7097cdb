/*
 * The tests check how attachment references are found, counted and removed in Markdown text.
 * Finding and counting follow the parsed document, so links inside code do not count. Removal
 * edits the source text, leaves everything else as written, and throws a FormatError where it
 * cannot cut cleanly.
 */
#include "domain/attachments/attachment_references.h"
#include "platform/errors.h"
#include "support/printers.h"

#include <gtest/gtest.h>

using namespace velorin;

namespace {

// A refusal is returned as text with a leading "!", so one table can hold both edited bodies and
// refusals.
QString removal(const QString& body, const QString& id)
{
    try {
        return removeAttachmentReferences(body, id);
    } catch (const FormatError& error) {
        return QStringLiteral("!") + error.text();
    }
}

} // namespace

TEST(AttachmentReferencesTest, FindsLinksAndImagesByScheme)
{
    EXPECT_EQ(attachmentReferenceIds("![图](attachment:A) 与 [网站](https://example.com)"), QStringList{"A"});
    // Ids come in order of first appearance, without query or fragment and without repeats: B?x=1
    // and the later B give a single B.
    EXPECT_EQ(attachmentReferenceIds("[b](Attachment:B?x=1) ![a](ATTACHMENT:A#top) <attachment:C> [b2](attachment:B)"),
              (QStringList{"B", "A", "C"}));
    EXPECT_TRUE(attachmentReferenceIds("`[code](attachment:A)`\n\n    [indented](attachment:B)").isEmpty());
    // An image inside a link to the same attachment counts twice, once for each reference.
    const auto counts = attachmentReferenceCounts("[![图](attachment:A)](attachment:A) [x](attachment:B)");
    ASSERT_EQ(counts.size(), 2);
    EXPECT_EQ(counts[0], (std::pair<QString, qsizetype>{"A", 2}));
    EXPECT_EQ(counts[1], (std::pair<QString, qsizetype>{"B", 1}));
}

TEST(AttachmentReferencesTest, RemovesOnlyTheIdsReferencesAndKeepsTheRestAsWritten)
{
    const QString unsafe = "!无法安全移除这种附件引用格式，请先在主页正文中手动移除该附件链接。";
    struct Case {
        const char* what;
        QString body;
        QString result;
    };
    // Only the reference itself is cut, so both spaces around an image remain, and a reference
    // definition stays although its link is gone.
    const Case cases[] = {
        {"image between words", "前 ![图](attachment:A) 后", "前  后"},
        {"the same link twice", "[讲义](attachment:A)\n\n再看 [讲义](attachment:A)。", "\n\n再看 。"},
        {"autolink", "下载 <attachment:A> 即可", "下载  即可"},
        {"capital scheme", "[讲义](ATTACHMENT:A \"标题\")，完", "，完"},
        {"reference style", "见 [讲义][r]。\n\n[r]: attachment:A", "见 。\n\n[r]: attachment:A"},
        {"other attachments stay", "[a](attachment:A) [b](attachment:B) ![c](attachment:C)",
         " [b](attachment:B) ![c](attachment:C)"},
        {"no reference", "纯文本 [站点](https://example.com)", "纯文本 [站点](https://example.com)"},
        {"image as the only content of another attachment's link",
         "[![图](attachment:A)](attachment:B)", unsafe},
        {"inside a list and a table",
         "- 第一项 [讲义](attachment:A)\n- 第二项\n\n| 列 |\n|---|\n| ![图](attachment:A) |",
         "- 第一项 \n- 第二项\n\n| 列 |\n|---|\n|  |"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(removal(c.body, "A"), c.result) << c.what;
}
