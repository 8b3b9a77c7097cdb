/*
 * Parses a course page's Markdown with cmark and turns the node tree into MarkdownElement values
 * that no longer depend on cmark. courseMarkdownTree hands two inline extensions, for web
 * addresses and for emoji codes, to parseCoursePage, then lets a TreeBuilder walk the parsed
 * document. The builder recurses through children and convert, and carries footnote numbers and
 * heading slugs along in document order, so each body needs a new builder. The extensions are
 * shared by all calls and must outlive the documents parsed with them.
 */
#include "domain/attachments/course_markdown_tree.h"

#include "domain/attachments/emoji_table.h"
#include "domain/attachments/markdown_parser.h"
#include "domain/attachments/web_url_linkifier.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace velorin {

namespace {

// A null from a cmark getter becomes an empty string, so callers need no check of their own.
QString utf8(const char* text) { return text ? QString::fromUtf8(text) : QString(); }

// The bytes of the current inline text from the parser's position up to the first byte that
// can never be part of a run (white space, "<", ">", quotes) or the end.
QByteArray runAt(cmark_inline_parser* inline_parser)
{
    QByteArray run;
    const int offset = cmark_inline_parser_get_offset(inline_parser);
    // Peeking past the end of the text yields 0, which ends the loop. The stop bytes are all
    // ASCII, so a multi-byte UTF-8 character is never cut in half.
    for (int at = offset;; ++at) {
        const unsigned char c = cmark_inline_parser_peek_at(inline_parser, at);
        if (c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '<'
            || c == '>' || c == '"' || c == '\'')
            break;
        run.append(char(c));
    }
    return run;
}

// The new node has no parent: the caller has to append it to one or return it to the parser, or it
// leaks.
cmark_node* textNode(const QString& text)
{
    cmark_node* node = cmark_node_new(CMARK_NODE_TEXT);
    cmark_node_set_literal(node, text.toUtf8().constData());
    return node;
}

// Bare web addresses: the whole run from an "http://", "https://" or "www." prefix, with no
// anchor before it, handed to WebUrlLinkifier; the run is consumed whatever it finds in it.
cmark_node* matchWebAddress(cmark_syntax_extension*, cmark_parser*, cmark_node* parent, unsigned char,
                            cmark_inline_parser* inline_parser)
{
    // Anchored at the start because the run begins at the character that triggered the match. The
    // set also ends the run at Unicode spaces and Chinese punctuation, which runAt lets through as
    // ordinary bytes.
    static const QRegularExpression address(
        QStringLiteral("^(?:https?://|www\\.)"
                       "[^\\s\\x{0085}\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
                       "\\x{3000}\\x{FEFF}<>\"'，。！？；：、（）【】《》“”‘’]+"),
        QRegularExpression::CaseInsensitiveOption);
    const QByteArray bytes = runAt(inline_parser);
    if (bytes.size() < 5)
        return nullptr;
    const QRegularExpressionMatch match = address.match(QString::fromUtf8(bytes));
    if (!match.hasMatch())
        return nullptr;
    const QString run = match.captured(0);
    QList<cmark_node*> nodes;
    for (const WebUrlLinkifier::Piece& piece : WebUrlLinkifier::parse(run)) {
        if (!piece.isLink()) {
            nodes.append(textNode(piece.text));
            continue;
        }
        cmark_node* link = cmark_node_new(CMARK_NODE_LINK);
        cmark_node_set_url(link, piece.target.toUtf8().constData());
        cmark_node_append_child(link, textNode(piece.text));
        nodes.append(link);
    }
    if (nodes.isEmpty())
        return nullptr;
    cmark_inline_parser_set_offset(inline_parser,
                                   cmark_inline_parser_get_offset(inline_parser) + int(run.toUtf8().size()));
    // The parser appends the node returned; the ones before it go in here, in order.
    for (qsizetype i = 0; i + 1 < nodes.size(); ++i)
        cmark_node_append_child(parent, nodes[i]);
    return nodes.last();
}

// The texts split at the rule's characters are joined again, so that the autolink extension's
// e-mail pass sees whole words.
cmark_node* joinTexts(cmark_syntax_extension*, cmark_parser*, cmark_node* root)
{
    cmark_consolidate_text_nodes(root);
    return root;
}

// Binary search, so the table has to be sorted by name in strcmp order ("+1" before "-1" before
// "a"); an entry out of order may not be found. lower_bound gives the first name not less than the
// key, hence the equality test. Null when the name is unknown.
const char* emojiFor(const QByteArray& name)
{
    const auto* begin = std::begin(emoji::kShortCodes);
    const auto* end = std::end(emoji::kShortCodes);
    const auto* found = std::lower_bound(begin, end, name, [](const emoji::ShortCode& code, const QByteArray& key) {
        return std::strcmp(code.name, key.constData()) < 0;
    });
    return found != end && name == found->name ? found->emoji : nullptr;
}

// ":name:" of the gemoji table becomes its emoji; anything else is left to the other rules.
cmark_node* matchEmoji(cmark_syntax_extension*, cmark_parser*, cmark_node*, unsigned char,
                       cmark_inline_parser* inline_parser)
{
    // The offset is that of the opening colon. It moves only after a name is found, so every early
    // return leaves the text untouched for the next rule.
    const int offset = cmark_inline_parser_get_offset(inline_parser);
    QByteArray name;
    for (int at = offset + 1;; ++at) {
        const unsigned char c = cmark_inline_parser_peek_at(inline_parser, at);
        if (c == ':')
            break;
        // The end of the text peeks as 0 and fails here too. The size limit stops the scan in a
        // long word without a closing colon; names of up to 41 characters get through. The
        // character is unsigned because std::isalnum is undefined for negative values.
        if (!(std::isalnum(c) || c == '_' || c == '+' || c == '-') || name.size() > 40)
            return nullptr;
        name.append(char(c));
    }
    const char* emoji = name.isEmpty() ? nullptr : emojiFor(name);
    if (!emoji)
        return nullptr;
    // The 2 stands for the two colons: ":tada:" has a name of 4 bytes and moves the offset by 6.
    cmark_inline_parser_set_offset(inline_parser, offset + int(name.size()) + 2);
    return textNode(QString::fromUtf8(emoji));
}

// The characters are stored in the list's pointer values themselves, not behind them, so the list
// entries refer to no other storage.
cmark_llist* specialCharacters(std::initializer_list<char> characters)
{
    cmark_llist* list = nullptr;
    for (char c : characters)
        list = cmark_llist_append(cmark_get_default_mem_allocator(), list, reinterpret_cast<void*>(qintptr(c)));
    return list;
}

// Made once and kept while the program runs (nodes may point at their extension as long as they
// live), and released at its end.
class RendererExtensions {
public:
    // The extensions are not put in cmark's registry; a parser gets them only through list(). They
    // share no trigger character, so their order does not decide which one matches.
    RendererExtensions()
    {
        cmark_syntax_extension* web = cmark_syntax_extension_new("course_web_link");
        cmark_syntax_extension_set_match_inline_func(web, matchWebAddress);
        cmark_syntax_extension_set_special_inline_chars(web, specialCharacters({'h', 'H', 'w', 'W'}));
        cmark_syntax_extension_set_postprocess_func(web, joinTexts);
        cmark_syntax_extension* emoji = cmark_syntax_extension_new("course_emoji");
        cmark_syntax_extension_set_match_inline_func(emoji, matchEmoji);
        cmark_syntax_extension_set_special_inline_chars(emoji, specialCharacters({':'}));
        list_ = {web, emoji};
    }
    ~RendererExtensions()
    {
        // Must be the allocator the extensions and their character lists were made with.
        for (cmark_syntax_extension* extension : std::as_const(list_))
            cmark_syntax_extension_free(cmark_get_default_mem_allocator(), extension);
    }
    // A copy would free the same extensions a second time.
    RendererExtensions(const RendererExtensions&) = delete;
    RendererExtensions& operator=(const RendererExtensions&) = delete;

    const QList<cmark_syntax_extension*>& list() const { return list_; }

private:
    QList<cmark_syntax_extension*> list_;
};

// Built on the first call; the reference stays valid until the program ends.
const QList<cmark_syntax_extension*>& rendererExtensions()
{
    static const RendererExtensions extensions;
    return extensions.list();
}

// Leaves the tag empty, which is what isText() tests.
MarkdownElement text(QString value)
{
    MarkdownElement node;
    node.text = std::move(value);
    return node;
}

// The tag must not be empty, or the result would count as a text.
MarkdownElement element(QString tag, QList<std::pair<QString, QString>> attributes = {})
{
    MarkdownElement node;
    node.tag = std::move(tag);
    node.attributes = std::move(attributes);
    return node;
}

// A code span that holds nothing but a colour in hex, rgb() or hsl() notation.
QString colourOf(const QString& code)
{
    // Only the form is checked, not the range of the numbers. "#fff" and "rgb(1, 2, 3)" pass;
    // "#12345" has the wrong number of digits, and "RGB(1, 2, 3)" fails because function names
    // must be in lower case.
    static const QRegularExpression colour(
        QStringLiteral("^(?:#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})"
                       "|rgba?\\(\\s*\\d{1,3}%?\\s*,\\s*\\d{1,3}%?\\s*,\\s*\\d{1,3}%?\\s*(?:,\\s*[\\d.]+%?\\s*)?\\)"
                       "|hsla?\\(\\s*\\d{1,3}(?:deg)?\\s*,\\s*\\d{1,3}%\\s*,\\s*\\d{1,3}%\\s*(?:,\\s*[\\d.]+%?\\s*)?\\))$"));
    // An empty result means that the code is no colour.
    const QString trimmed = code.trimmed();
    return colour.match(trimmed).hasMatch() ? trimmed : QString();
}

// GitHub's heading anchors: lower case, punctuation dropped, spaces as hyphens, repeats numbered.
QString slugFor(const QString& heading, QHash<QString, int>& used)
{
    // Each space gives its own hyphen, so "C++ & Go" becomes "c--go": the plus signs and the
    // ampersand vanish, the spaces on both sides of the ampersand stay.
    QString slug;
    for (const QChar c : heading.toLower()) {
        if (c.isLetterOrNumber() || c == u'-' || c == u'_' || c.isMark())
            slug += c;
        else if (c == u' ')
            slug += u'-';
    }
    // Counted by the slug without its number: the first "Intro" gets "intro", the second
    // "intro-1", the third "intro-2".
    const int seen = used.value(slug, 0);
    used.insert(slug, seen + 1);
    return seen == 0 ? slug : slug + u'-' + QString::number(seen);
}

// Converts one parsed document. Footnote numbers and slug counts last as long as the builder, so a
// second build on the same one would go on counting. The nodes are only read and stay with the
// caller.
class TreeBuilder {
public:
    QList<MarkdownElement> build(cmark_node* document)
    {
        return children(document);
    }

private:
    // Converts the child nodes in order, which also fixes the order in which headings claim their
    // slugs. Footnote definitions are held back and put into a single "footnotes" element after
    // everything else.
    QList<MarkdownElement> children(cmark_node* parent)
    {
        QList<MarkdownElement> nodes;
        QList<MarkdownElement> definitions;
        for (cmark_node* child = cmark_node_first_child(parent); child; child = cmark_node_next(child)) {
            if (cmark_node_get_type(child) == CMARK_NODE_FOOTNOTE_DEFINITION) {
                // The parser orders the definitions by first reference, which is their number.
                MarkdownElement footnote = element(QStringLiteral("footnote"),
                                                   {{QStringLiteral("number"), QString::number(++footnotes_)}});
                footnote.children = children(child);
                definitions.append(footnote);
                continue;
            }
            MarkdownElement converted = convert(child);
            // The autolink pass leaves empty texts around the links it makes.
            if (!converted.isText() || !converted.text.isEmpty())
                nodes.append(std::move(converted));
        }
        if (!definitions.isEmpty()) {
            MarkdownElement section = element(QStringLiteral("footnotes"));
            section.children = definitions;
            nodes.append(section);
        }
        return nodes;
    }

    MarkdownElement withChildren(QString tag, cmark_node* node, QList<std::pair<QString, QString>> attributes = {})
    {
        MarkdownElement result = element(std::move(tag), std::move(attributes));
        result.children = children(node);
        return result;
    }

    // Core node types are handled here, the rest in extension(). Containers come back here through
    // withChildren, so a node's children are complete before attributes that depend on them are
    // added.
    MarkdownElement convert(cmark_node* node)
    {
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
            return text(utf8(cmark_node_get_literal(node)));
        case CMARK_NODE_HTML_INLINE:
        case CMARK_NODE_HTML_BLOCK: {
            MarkdownElement html = element(QStringLiteral("html"));
            QString literal = utf8(cmark_node_get_literal(node));
            // Drops the line ends that close an HTML block, which would otherwise show as blank
            // lines below the text.
            while (literal.endsWith(u'\n'))
                literal.chop(1);
            html.children = {text(literal)};
            return html;
        }
        case CMARK_NODE_SOFTBREAK:
        // Both kinds of break give the same element, so the tree does not tell them apart.
        case CMARK_NODE_LINEBREAK:
            return element(QStringLiteral("br"));
        case CMARK_NODE_THEMATIC_BREAK:
            return element(QStringLiteral("hr"));
        case CMARK_NODE_CODE: {
            const QString literal = utf8(cmark_node_get_literal(node));
            // The attribute gets the trimmed colour, while the child text keeps the literal as it
            // is.
            const QString colour = colourOf(literal);
            MarkdownElement code = element(QStringLiteral("code"));
            if (!colour.isEmpty())
                code.attributes.append({QStringLiteral("color"), colour});
            code.children = {text(literal)};
            return code;
        }
        case CMARK_NODE_CODE_BLOCK: {
            MarkdownElement code = element(QStringLiteral("code"));
            // Only the first word of the info string names the language: "cpp title=a" gives
            // "language-cpp". Trimming first keeps a leading space from making that word empty.
            // Without an info string there is no class.
            const QString info = utf8(cmark_node_get_fence_info(node)).trimmed();
            if (!info.isEmpty())
                code.attributes.append({QStringLiteral("class"), QStringLiteral("language-") + info.section(u' ', 0, 0)});
            code.children = {text(utf8(cmark_node_get_literal(node)))};
            MarkdownElement pre = element(QStringLiteral("pre"));
            pre.children = {code};
            return pre;
        }
        case CMARK_NODE_PARAGRAPH:
            return withChildren(QStringLiteral("p"), node);
        case CMARK_NODE_HEADING: {
            // The children come first because the slug is made from their plain text. Emoji are
            // dropped from it but the space after them is not, so ":tada: Intro" gets the id
            // "-intro".
            MarkdownElement heading =
                withChildren(QStringLiteral("h") + QString::number(cmark_node_get_heading_level(node)), node);
            heading.attributes.append({QStringLiteral("id"), slugFor(heading.plainText(), slugs_)});
            return heading;
        }
        case CMARK_NODE_BLOCK_QUOTE:
            return quoteOrAlert(node);
        case CMARK_NODE_LIST: {
            const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
            MarkdownElement list = withChildren(ordered ? QStringLiteral("ol") : QStringLiteral("ul"), node);
            if (ordered)
                list.attributes.append({QStringLiteral("start"), QString::number(cmark_node_get_list_start(node))});
            return list;
        }
        case CMARK_NODE_ITEM: {
            MarkdownElement item = withChildren(QStringLiteral("li"), node);
            // The task list extension leaves the node type at ITEM and changes only the type
            // string, so the string is the one way to spot a task item here.
            if (qstrcmp(cmark_node_get_type_string(node), "tasklist") == 0)
                item.attributes.append({QStringLiteral("checked"),
                                        cmark_gfm_extensions_get_tasklist_item_checked(node) ? QStringLiteral("true")
                                                                                             : QStringLiteral("false")});
            return item;
        }
        case CMARK_NODE_EMPH:
            return withChildren(QStringLiteral("em"), node);
        case CMARK_NODE_STRONG:
            return withChildren(QStringLiteral("strong"), node);
        case CMARK_NODE_LINK:
            // Only the target is carried over; a link's title is not, unlike an image's.
            return withChildren(QStringLiteral("a"), node, {{QStringLiteral("href"), utf8(cmark_node_get_url(node))}});
        case CMARK_NODE_IMAGE: {
            // A temporary element that never enters the tree: it flattens formatted alternative
            // text, so "![a *b*](x)" gets the alt "a b".
            MarkdownElement alt = withChildren(QStringLiteral("alt"), node);
            QList<std::pair<QString, QString>> attributes{{QStringLiteral("src"), utf8(cmark_node_get_url(node))},
                                                          {QStringLiteral("alt"), alt.plainText()}};
            const QString title = utf8(cmark_node_get_title(node));
            if (!title.isEmpty())
                attributes.append({QStringLiteral("title"), title});
            return element(QStringLiteral("img"), attributes);
        }
        // The value equals the "number" of the matching "footnote" element, and several references
        // to one definition share it.
        case CMARK_NODE_FOOTNOTE_REFERENCE: {
            // The parser gives a reference the number of its definition.
            return element(QStringLiteral("sup"), {{QStringLiteral("footnote"), utf8(cmark_node_get_literal(node))}});
        }
        // Extension node types get their values at run time, so they cannot be case labels.
        default:
            return extension(node);
        }
    }

    // Tables and strikethrough come from extensions and are named by their type string.
    MarkdownElement extension(cmark_node* node)
    {
        const QString type = utf8(cmark_node_get_type_string(node));
        if (type == QLatin1String("strikethrough"))
            return withChildren(QStringLiteral("del"), node);
        if (type == QLatin1String("table")) {
            MarkdownElement table = element(QStringLiteral("table"));
            const int columns = int(cmark_gfm_extensions_get_table_columns(node));
            const uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node);
            for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
                const bool header = cmark_gfm_extensions_get_table_row_is_header(row);
                MarkdownElement tr = element(QStringLiteral("tr"));
                if (header)
                    tr.attributes.append({QStringLiteral("header"), QStringLiteral("true")});
                int column = 0;
                for (cmark_node* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell), ++column) {
                    // Alignments hold one byte per column. A missing array or a cell beyond the
                    // last column counts as unaligned and gets no attribute.
                    const char align = alignments && column < columns ? char(alignments[column]) : 0;
                    QList<std::pair<QString, QString>> attributes;
                    if (align == 'l' || align == 'c' || align == 'r')
                        attributes.append({QStringLiteral("align"), align == 'l'   ? QStringLiteral("left")
                                                                    : align == 'c' ? QStringLiteral("center")
                                                                                   : QStringLiteral("right")});
                    tr.children.append(withChildren(header ? QStringLiteral("th") : QStringLiteral("td"), cell, attributes));
                }
                table.children.append(tr);
            }
            return table;
        }
        // A type not handled above keeps its content under its own type name as the tag.
        return withChildren(type, node);
    }

    // "> [!NOTE]" and its siblings on the quote's first line make an alert of that kind.
    MarkdownElement quoteOrAlert(cmark_node* node)
    {
        // The quote is converted once and then relabelled if it proves to be an alert. Converting
        // its content twice would count its headings twice and change their ids.
        MarkdownElement quote = withChildren(QStringLiteral("blockquote"), node);
        if (quote.children.isEmpty() || quote.children.first().tag != QLatin1String("p"))
            return quote;
        MarkdownElement& first = quote.children.first();
        // The parser may split the marker at its brackets into several texts, so all texts up to
        // the first element are joined before matching.
        QString marker;
        qsizetype consumed = 0;
        for (; consumed < first.children.size() && first.children[consumed].isText(); ++consumed)
            marker += first.children[consumed].text;
        static const QRegularExpression alert(QStringLiteral("^\\[!(NOTE|TIP|IMPORTANT|WARNING|CAUTION)\\]\\s*$"),
                                              QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = alert.match(marker);
        // The marker has to fill its line. "[!NOTE] more" already fails the pattern; "[!NOTE]*x*"
        // matches it, but an em follows instead of a br, so the quote stays a quote.
        const bool lineEnds = consumed == first.children.size() || first.children[consumed].tag == QLatin1String("br");
        if (!match.hasMatch() || !lineEnds)
            return quote;
        // Removes the marker texts and the br after them. If the paragraph holds only one marker
        // text, consumed + 1 is 2 but the size is 1, and the minimum keeps the removal in range.
        first.children.remove(0, std::min(consumed + 1, first.children.size()));
        // A paragraph with nothing but the marker goes entirely. After that, "first" refers to a
        // removed element and must not be used.
        if (first.children.isEmpty())
            quote.children.removeFirst();
        quote.tag = QStringLiteral("alert");
        quote.attributes = {{QStringLiteral("kind"), match.captured(1).toLower()}};
        return quote;
    }

    // The number given to the last footnote; raised before use, so numbering starts at 1.
    int footnotes_ = 0;
    // How often each slug, without its number, has been seen in this document.
    QHash<QString, int> slugs_;
};

} // namespace

// The first attribute of that name wins. A missing attribute and one with an empty value both give
// an empty string.
QString MarkdownElement::attribute(const QString& name) const
{
    for (const auto& [key, value] : attributes) {
        if (key == name)
            return value;
    }
    return QString();
}

// Elements add only the texts inside them: a br adds nothing, so the words around it run together,
// and an image adds nothing because its alt is an attribute.
QString MarkdownElement::plainText() const
{
    if (isText())
        return text;
    QString result;
    for (const MarkdownElement& child : children)
        result += child.plainText();
    return result;
}

// A link reads a[href=x]{"t"}. Quotes and brackets inside values are not escaped, so the form
// cannot be parsed back reliably.
QString MarkdownElement::debugString() const
{
    if (isText())
        return u'"' + text + u'"';
    QString result = tag;
    if (!attributes.isEmpty()) {
        QStringList pairs;
        for (const auto& [key, value] : attributes)
            pairs.append(key + u'=' + value);
        result += u'[' + pairs.join(u',') + u']';
    }
    // The qualified name is needed because the member function hides the free one that takes a
    // list.
    if (!children.isEmpty())
        result += u'{' + velorin::debugString(children) + u'}';
    return result;
}

QString debugString(const QList<MarkdownElement>& nodes)
{
    QStringList parts;
    for (const MarkdownElement& node : nodes)
        parts.append(node.debugString());
    return parts.join(u' ');
}

QList<MarkdownElement> courseMarkdownTree(const QString& markdown)
{
    // The document has to stay alive while the builder walks it. It is freed on return, which is
    // fine as the elements hold their own strings.
    const MarkdownDocument document = parseCoursePage(markdown, rendererExtensions());
    return TreeBuilder().build(document.get());
}

} // namespace velorin
