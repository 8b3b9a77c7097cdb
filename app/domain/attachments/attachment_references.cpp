/*
 * Counts the attachment references in a Markdown page and cuts those to one id out of its source
 * text. ParsedMarkdown copies the cmark tree into Nodes and counts references per id. For a
 * removal, sourcesOf proposes pieces of source text, and removeAttachmentReferences cuts one,
 * parses the result and compares its canonical form with that of the page before the cut. The text
 * scan may therefore guess wrongly, since the parser decides, and the loop goes on until no
 * reference to the id is left.
 */
#include "domain/attachments/attachment_references.h"

#include "domain/attachments/markdown_parser.h"

#include "platform/errors.h"
#include "platform/json_value.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace velorin {

namespace {

// Trial cuts allowed in one removal call, over all its rounds together. Each trial parses the
// whole page again, so this bounds the time a page with many candidates can take.
constexpr int kAttemptLimit = 2000;

// One parsed node: a text, or an element with a tag, attributes and children (none for
// elements that cannot have any, such as images and rules).
struct Node {
    bool isText = false;
    QString text;
    QString tag;
    std::map<QString, QString> attributes; // ordered by name
    // Unset for an element built without children, such as img, br or hr; withChildren sets it
    // even when the list is empty.
    std::optional<QList<Node>> children;
};

// "attachment:<id>" with the scheme in any case; the id is the path, up to "?" or "#".
std::optional<QString> attachmentIdOf(const QString& uri)
{
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):"));
    const QRegularExpressionMatch match = scheme.match(uri);
    if (!match.hasMatch() || match.captured(1).toLower() != QLatin1String("attachment"))
        return std::nullopt;
    QString rest = uri.mid(match.capturedLength(0));
    const qsizetype cut = rest.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0)
        rest.truncate(cut);
    if (rest.startsWith(QLatin1String("//"))) {
        const qsizetype slash = rest.indexOf(u'/', 2);
        rest = slash >= 0 ? rest.mid(slash) : QString();
    }
    return rest;
}

// Looks at the target of a link or image; other elements and texts give nullopt, which compares
// unequal to any id.
std::optional<QString> attachmentIdOf(const Node& node)
{
    if (node.isText)
        return std::nullopt;
    const char* key = node.tag == QLatin1String("a")     ? "href"
                      : node.tag == QLatin1String("img") ? "src"
                                                         : nullptr;
    if (!key)
        return std::nullopt;
    const auto found = node.attributes.find(QString::fromLatin1(key));
    if (found == node.attributes.end())
        return std::nullopt;
    return attachmentIdOf(found->second);
}

QString utf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Collects the text below a node by recursion, so emphasis or a link inside an image description
// adds its words without its markup.
QString plainText(cmark_node* node)
{
    QString text;
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
        switch (cmark_node_get_type(child)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
        case CMARK_NODE_HTML_INLINE:
            text += utf8(cmark_node_get_literal(child));
            break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            text += u'\n';
            break;
        default:
            text += plainText(child);
        }
    }
    return text;
}

Node textNode(QString text)
{
    Node node;
    node.isText = true;
    node.text = std::move(text);
    return node;
}

Node element(QString tag)
{
    Node node;
    node.tag = std::move(tag);
    return node;
}

// Declared ahead because convert and convertChildren call each other through the helpers between
// them.
QList<Node> convertChildren(cmark_node* parent);

Node withChildren(QString tag, cmark_node* node)
{
    Node result = element(std::move(tag));
    result.children = convertChildren(node);
    return result;
}

// The content becomes a plain text node, so an attachment link written inside code is not counted
// as a reference. codeBlock builds on this too.
Node inlineCode(cmark_node* node)
{
    Node code = element(QStringLiteral("code"));
    code.children = QList<Node>{textNode(utf8(cmark_node_get_literal(node)))};
    return code;
}

// A fenced block keeps the first word of its info string as its language class.
Node codeBlock(cmark_node* node)
{
    Node code = inlineCode(node);
    const QString info = utf8(cmark_node_get_fence_info(node)).trimmed();
    // An info string of "cpp title" gives the class language-cpp.
    if (!info.isEmpty())
        code.attributes[QStringLiteral("class")] = QStringLiteral("language-") + info.section(u' ', 0, 0);
    Node pre = element(QStringLiteral("pre"));
    pre.children = QList<Node>{code};
    return pre;
}

Node listElement(cmark_node* node)
{
    const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
    Node list = withChildren(ordered ? QStringLiteral("ol") : QStringLiteral("ul"), node);
    // The start number is part of the canonical form, so a cut that makes a list begin at another
    // number is noticed.
    if (ordered && cmark_node_get_list_start(node) != 1)
        list.attributes[QStringLiteral("start")] = QString::number(cmark_node_get_list_start(node));
    return list;
}

Node itemElement(cmark_node* node)
{
    Node item = withChildren(QStringLiteral("li"), node);
    // A task item arrives with the same node type as a plain list item; the type string is what
    // tells them apart.
    if (qstrcmp(cmark_node_get_type_string(node), "tasklist") == 0)
        item.attributes[QStringLiteral("checked")] = cmark_gfm_extensions_get_tasklist_item_checked(node)
                                                         ? QStringLiteral("true")
                                                         : QStringLiteral("false");
    return item;
}

Node linkElement(cmark_node* node)
{
    Node link = withChildren(QStringLiteral("a"), node);
    link.attributes[QStringLiteral("href")] = utf8(cmark_node_get_url(node));
    const QString title = utf8(cmark_node_get_title(node));
    if (!title.isEmpty())
        link.attributes[QStringLiteral("title")] = title;
    return link;
}

// An image has no children: its text becomes its alt attribute.
Node imageElement(cmark_node* node)
{
    Node image = element(QStringLiteral("img"));
    image.attributes[QStringLiteral("src")] = utf8(cmark_node_get_url(node));
    image.attributes[QStringLiteral("alt")] = plainText(node);
    const QString title = utf8(cmark_node_get_title(node));
    if (!title.isEmpty())
        image.attributes[QStringLiteral("title")] = title;
    return image;
}

Node footnoteReference(cmark_node* node)
{
    Node reference = element(QStringLiteral("sup"));
    reference.attributes[QStringLiteral("footnote")] = utf8(cmark_node_get_literal(node));
    return reference;
}

// Extension nodes (tables, strikethrough, footnote definitions) keep their own names.
Node extensionNode(cmark_node* node)
{
    Node other = withChildren(utf8(cmark_node_get_type_string(node)), node);
    const QString literal = utf8(cmark_node_get_literal(node));
    if (!literal.isEmpty())
        other.attributes[QStringLiteral("literal")] = literal;
    return other;
}

// Maps one cmark node to a Node. Raw HTML becomes text, so an img tag typed as HTML is not counted
// as a reference. Extension types are assigned at run time by cmark-gfm and cannot be case labels,
// so they end up in the default branch.
Node convert(cmark_node* node)
{
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_TEXT:
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_HTML_BLOCK:
        return textNode(utf8(cmark_node_get_literal(node)));
    case CMARK_NODE_SOFTBREAK:
        return textNode(QStringLiteral("\n"));
    case CMARK_NODE_LINEBREAK:
        return element(QStringLiteral("br"));
    case CMARK_NODE_THEMATIC_BREAK:
        return element(QStringLiteral("hr"));
    case CMARK_NODE_CODE:
        return inlineCode(node);
    case CMARK_NODE_CODE_BLOCK:
        return codeBlock(node);
    case CMARK_NODE_PARAGRAPH:
        return withChildren(QStringLiteral("p"), node);
    case CMARK_NODE_HEADING:
        return withChildren(QStringLiteral("h") + QString::number(cmark_node_get_heading_level(node)), node);
    case CMARK_NODE_BLOCK_QUOTE:
        return withChildren(QStringLiteral("blockquote"), node);
    case CMARK_NODE_LIST:
        return listElement(node);
    case CMARK_NODE_ITEM:
        return itemElement(node);
    case CMARK_NODE_EMPH:
        return withChildren(QStringLiteral("em"), node);
    case CMARK_NODE_STRONG:
        return withChildren(QStringLiteral("strong"), node);
    case CMARK_NODE_LINK:
        return linkElement(node);
    case CMARK_NODE_IMAGE:
        return imageElement(node);
    case CMARK_NODE_FOOTNOTE_REFERENCE:
        return footnoteReference(node);
    default:
        return extensionNode(node);
    }
}

QList<Node> convertChildren(cmark_node* parent)
{
    QList<Node> nodes;
    for (cmark_node* child = cmark_node_first_child(parent); child; child = cmark_node_next(child))
        nodes.append(convert(child));
    return nodes;
}

QList<Node> parseMarkdown(const QString& markdown)
{
    const MarkdownDocument document = parseCoursePage(markdown);
    // The nodes hold copies of the strings, so they stay valid after the cmark tree is gone.
    return convertChildren(document.get());
}

// One parse of a body: its nodes, the references per id and the links without content.
struct ParsedMarkdown {
    QList<Node> nodes;
    // In order of first appearance in the page, which attachmentReferenceIds passes on to its
    // callers.
    QList<std::pair<QString, qsizetype>> counts;
    qsizetype emptyLinks = 0;

    explicit ParsedMarkdown(const QString& markdown) : nodes(parseMarkdown(markdown))
    {
        for (const Node& node : std::as_const(nodes))
            visit(node);
    }

    qsizetype count(const QString& id) const
    {
        for (const auto& [key, value] : counts) {
            if (key == id)
                return value;
        }
        return 0;
    }

private:
    // Walks the tree depth first and goes on below a reference, so an image inside a link to the
    // same attachment counts as two.
    void visit(const Node& node)
    {
        if (node.isText)
            return;
        if (const std::optional<QString> id = attachmentIdOf(node)) {
            auto found = std::find_if(counts.begin(), counts.end(),
                                      [&](const auto& entry) { return entry.first == *id; });
            if (found == counts.end())
                counts.append({*id, 1});
            else
                ++found->second;
        }
        // Catches a cut that empties a link: taking the image out of [![x](attachment:a)](b)
        // leaves [](b), whose canonical form equals the expected one. The rise of this number is
        // what refuses that edit.
        if (node.tag == QLatin1String("a") && (!node.children || node.children->isEmpty()))
            ++emptyLinks;
        if (node.children) {
            for (const Node& child : *node.children)
                visit(child);
        }
    }
};

bool isParagraph(const Node& node)
{
    return !node.isText && node.tag == QLatin1String("p") && node.attributes.empty();
}

// The page as it looks with the id's elements left out; adjacent paragraphs merge and white
// space inside paragraphs is normalised, so removing a reference and its spacing compares equal.
JsonArray canonical(const QList<Node>& nodes, const QString& id, bool paragraph)
{
    JsonArray output;
    // Joins neighbouring texts into one string. Leaving out an element between "See " and " now"
    // gives "See  now", the same as the single text the parser yields once the source is cut.
    const auto appendText = [&](const QString& text) {
        if (!output.empty() && output.back().isString())
            output.back() = JsonValue(output.back().toString() + text);
        else
            output.emplace_back(text);
    };
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const Node& node = nodes[i];
        if (isParagraph(node)) {
            // Joins a run of paragraphs with newlines. With "One", a lone image of the id and
            // "Two", the left-out image gives "One\n\nTwo", which the cleaning below shortens to
            // "One\nTwo"; the page after the cut gives the same.
            QList<Node> joined = node.children.value_or(QList<Node>());
            while (i + 1 < nodes.size() && isParagraph(nodes[i + 1])) {
                ++i;
                joined.append(textNode(QStringLiteral("\n")));
                joined.append(nodes[i].children.value_or(QList<Node>()));
            }
            JsonArray inner = canonical(joined, id, true);
            // A paragraph that held nothing but the reference disappears, as it does from the page
            // once its source is cut.
            if (!inner.empty())
                output.emplace_back(JsonArray{QStringLiteral("p"), JsonObject(),
                                              JsonValue(std::move(inner))});
            continue;
        }
        if (node.isText) {
            appendText(node.text);
            continue;
        }
        // The whole element is left out, link text included, so a cut matches only if it takes
        // that text away as well.
        if (attachmentIdOf(node) == id)
            continue;
        const bool isP = node.tag == QLatin1String("p");
        JsonArray inner = canonical(node.children.value_or(QList<Node>()), id, isP);
        if (isP && inner.empty())
            continue;
        JsonObject attributes;
        // Attributes are part of the comparison, so an edit that changes another link's target, a
        // title or a checkbox is refused.
        for (const auto& [name, value] : node.attributes)
            attributes.insert(name, value);
        output.emplace_back(JsonArray{node.tag, JsonValue(std::move(attributes)), JsonValue(std::move(inner))});
    }
    // Cleans the strings that stand directly in a paragraph. Text in code, headings or emphasis
    // has to match to the last space, because the recursion handles it with this flag off.
    if (paragraph) {
        static const QRegularExpression lineBreaks(
            QStringLiteral("[ \\t]*\\r?\\n(?:[ \\t]*\\r?\\n)*[ \\t]*"));
        JsonArray cleaned;
        for (qsizetype i = 0; i < qsizetype(output.size()); ++i) {
            if (!output[i].isString()) {
                cleaned.push_back(output[i]);
                continue;
            }
            QString text = output[i].toString();
            text.replace(lineBreaks, QStringLiteral("\n"));
            // White space is stripped just at the two ends of the paragraph. Next to an inner
            // element it separates words and is kept.
            if (i == 0) {
                qsizetype from = 0;
                while (from < text.size() && text.at(from).isSpace())
                    ++from;
                text.remove(0, from);
            }
            if (i == qsizetype(output.size()) - 1) {
                qsizetype to = text.size();
                while (to > 0 && text.at(to - 1).isSpace())
                    --to;
                text.truncate(to);
            }
            if (!text.isEmpty())
                cleaned.emplace_back(text);
        }
        output = std::move(cleaned);
    }
    return output;
}

QString canonicalText(const ParsedMarkdown& parsed, const QString& id)
{
    return JsonValue(canonical(parsed.nodes, id, false)).toText();
}

bool escapedAt(const QString& text, qsizetype index)
{
    // An odd run of backslashes escapes the character: \[ is escaped, while in \\[ the backslashes
    // form a pair and the bracket is active.
    qsizetype backslashes = 0;
    for (qsizetype i = index - 1; i >= 0 && text.at(i) == u'\\'; --i)
        ++backslashes;
    return backslashes % 2 == 1;
}

// Index of the bracket closing the one at `open`, or -1.
qsizetype closing(const QString& text, qsizetype open, QChar opener, QChar closer)
{
    // Counts nesting: in [a[b]c] the depth goes 1, 2, 1, 0 and the last bracket, index 6, is
    // returned. A backslash skips the character after it.
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\') {
            ++i;
            continue;
        }
        // A destination in angle brackets may hold parentheses, so the scan jumps to its end: in
        // (<a)b>) the closing one is at index 6, not 3. If a line break comes before the ">", just
        // the "<" is skipped.
        if (opener == u'(' && c == u'<' && i > open) {
            const qsizetype end = text.indexOf(u'>', i);
            if (end > 0 && !text.mid(i, end - i).contains(u'\n'))
                i = end;
            continue;
        }
        if (c == opener)
            ++depth;
        else if (c == closer && --depth == 0)
            return i;
    }
    return -1;
}

QString normalizedLabel(const QString& label)
{
    // Makes labels comparable across letter case and runs of white space: "My  File" and "my file"
    // become equal.
    return label.simplified().toCaseFolded();
}

// Labels of the reference definitions that point at the id.
QSet<QString> definitionLabels(const QString& text, const QString& id)
{
    static const QRegularExpression definition(
        QStringLiteral("^ {0,3}\\[((?:[^\\]\\\\]|\\\\.)+)\\]:[ \\t]*(?:<([^>\\n]*)>|(\\S+))"),
        QRegularExpression::MultilineOption);
    QSet<QString> labels;
    auto matches = definition.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // Group 2 holds a destination in angle brackets and group 3 a bare one. The group that
        // took no part in the match is null.
        const QString destination = match.captured(2).isNull() ? match.captured(3) : match.captured(2);
        if (attachmentIdOf(destination) == id)
            labels.insert(normalizedLabel(match.captured(1)));
    }
    return labels;
}

// Source texts of the links, images and autolinks in the text that may point at the id, longest
// first. Each is only a candidate: an edit is judged by parsing the result.
QStringList sourcesOf(const QString& text, const QString& id)
{
    const QSet<QString> labels = definitionLabels(text, id);
    QStringList found;
    const auto record = [&](const QString& source) {
        // Equal sources are listed once, since the caller tries each place where the text occurs.
        if (!found.contains(source))
            found.append(source);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (escapedAt(text, i))
            continue;
        if (c == u'<') {
            const qsizetype end = text.indexOf(u'>', i);
            if (end < 0)
                continue;
            const QString inner = text.mid(i + 1, end - i - 1);
            // White space or another "<" inside means this is no autolink. A valid one, such as
            // <attachment:a>, is recorded with both brackets.
            if (!inner.contains(QRegularExpression(QStringLiteral("[\\s<]")))
                && attachmentIdOf(inner) == id)
                record(text.mid(i, end - i + 1));
            continue;
        }
        if (c != u'[')
            continue;
        // An image starts at its "!", which would otherwise stay behind as text. An escaped "!" is
        // ordinary text before a link, so the link starts at the bracket.
        const qsizetype start = i > 0 && text.at(i - 1) == u'!' && !escapedAt(text, i - 1) ? i - 1 : i;
        // The outer loop still advances by one character afterwards, so an image nested in a link
        // text is found as a candidate of its own.
        const qsizetype close = closing(text, i, u'[', u']');
        if (close < 0)
            continue;
        const QString inner = text.mid(i + 1, close - i - 1);
        const qsizetype next = close + 1;
        if (next < text.size() && text.at(next) == u'(') {
            const qsizetype end = closing(text, next, u'(', u')');
            if (end > 0) {
                const QString source = text.mid(start, end - start + 1);
                // A loose test: the id may also stand in the link text or in a nested image. Such
                // a candidate is tried and then refused by the comparison of the parsed pages.
                if (source.contains(id))
                    record(source);
            }
        } else if (next < text.size() && text.at(next) == u'[') {
            const qsizetype end = closing(text, next, u'[', u']');
            if (end > 0) {
                const QString label = text.mid(next + 1, end - next - 1);
                // In the form [label][] the second pair is empty and the first one names the
                // definition.
                if (labels.contains(normalizedLabel(label.isEmpty() ? inner : label)))
                    record(text.mid(start, end - start + 1));
            }
        }
        // Also reached after the two longer forms, so [label] is offered next to them. It matches
        // the start of a definition line too; cutting there leaves the rest behind as text, and
        // the edit is refused.
        if (labels.contains(normalizedLabel(inner)))
            record(text.mid(start, close - start + 1));
    }
    // With the longest first, [text][label] is tried before the bare [label] inside it. Sources of
    // equal length stay in page order.
    std::stable_sort(found.begin(), found.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return found;
}

} // namespace

QList<std::pair<QString, qsizetype>> attachmentReferenceCounts(const QString& markdown)
{
    return ParsedMarkdown(markdown).counts;
}

QStringList attachmentReferenceIds(const QString& markdown)
{
    QStringList ids;
    // Binding the loop to a member of the temporary keeps the whole temporary alive until the loop
    // ends.
    for (const auto& [id, count] : ParsedMarkdown(markdown).counts)
        ids.append(id);
    return ids;
}

// Works on a copy and either returns a page without references to the id or throws, so the caller
// never gets a half-edited text. If the id is not referenced, the text comes back unchanged. A
// reference definition makes no node, so its line can remain after its last use is cut.
QString removeAttachmentReferences(const QString& markdown, const QString& id)
{
    QString text = markdown;
    ParsedMarkdown parsed(text);
    int attempts = 0;
    while (parsed.count(id) > 0) {
        // Taken before the cut: the page as it should look without the id. It is worked out again
        // in each round, because the previous round changed the text.
        const QString expected = canonicalText(parsed, id);
        QList<std::pair<QString, qsizetype>> others = parsed.counts;
        others.removeIf([&](const auto& entry) { return entry.first == id; });

        std::optional<std::pair<QString, ParsedMarkdown>> accepted;
        for (const QString& source : sourcesOf(text, id)) {
            // Tries each occurrence of the source, since the same characters may also stand inside
            // code, where cutting them would alter the page.
            for (qsizetype at = text.indexOf(source); at >= 0 && !accepted;
                 at = text.indexOf(source, at + 1)) {
                if (++attempts > kAttemptLimit)
                    throw FormatError(QStringLiteral(
                        "附件引用过于复杂，请先在主页正文中手动移除该附件链接。"));
                QString edited = text;
                edited.remove(at, source.size());
                ParsedMarkdown next(edited);
                QList<std::pair<QString, qsizetype>> nextOthers = next.counts;
                nextOthers.removeIf([&](const auto& entry) { return entry.first == id; });
                // Sorting makes the comparison depend on ids and counts, not on the order in which
                // they first appear.
                std::sort(nextOthers.begin(), nextOthers.end());
                QList<std::pair<QString, qsizetype>> sortedOthers = others;
                std::sort(sortedOthers.begin(), sortedOthers.end());
                // An edit is accepted if it removes at least one reference to the id, leaves the
                // rest of the page and the other counts as they were, and empties no further link.
                // The strict drop in the count makes the loop end.
                if (next.count(id) < parsed.count(id) && canonicalText(next, id) == expected
                    && nextOthers == sortedOthers && next.emptyLinks <= parsed.emptyLinks)
                    accepted.emplace(std::move(edited), std::move(next));
            }
            if (accepted)
                break;
        }
        // No candidate passed, as with an attachment image that is the sole content of a link to
        // something else. The user is asked to edit the page by hand.
        if (!accepted)
            throw FormatError(QStringLiteral(
                "无法安全移除这种附件引用格式，请先在主页正文中手动移除该附件链接。"));
        text = std::move(accepted->first);
        parsed = std::move(accepted->second);
    }
    // Checks a fresh parse of the very text that is returned, apart from the counts carried
    // through the loop.
    if (attachmentReferenceIds(text).contains(id))
        throw FormatError(QStringLiteral("附件仍被主页正文引用，请先手动移除该附件链接。"));
    return text;
}

} // namespace velorin
