/*
 * Shows a course page written in Markdown as a text browser that is as tall as its content.
 * rebuild() parses the body into a tree, and Builder writes that tree into the QTextDocument
 * through one moving cursor, filling the view's link targets and image counters on the way. Links
 * carry just an index into targets_, so a click runs through onAnchor() and activateLink() to
 * open(), which decides what may be opened. Rounded boxes are stored as a frame property and drawn
 * by paintEvent() beneath the text. Since pictures and rules get fixed pixel widths, a change of
 * width builds the document again.
 */
#include "ui/attachments/course_markdown.h"

#include "domain/attachments/course_markdown_tree.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "platform/url_opener.h"
#include "ui/look/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/snack_bar_host.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <QRegularExpression>

#include <cmath>
#include <functional>

namespace velorin {

namespace {

// A link's address in the document is this scheme and a number, such as "velorin-link:3" for
// targets_[3].
const QString kLinkScheme = QStringLiteral("velorin-link");
const QColor& kQuoteBackground = theme::kQuoteBackground;
const QColor& kMissingBackground = theme::kMissingBackground;
// Boxes (quotes, alerts, code) carry their colour here and are painted with round corners
// behind the text: the document itself only knows square frames.
constexpr int kBoxColour = QTextFormat::UserProperty + 1;
constexpr int kBoxRadius = 8;
// Space between a list's bullet and its text (an en space).
constexpr QChar kBulletGap(0x2002);

// "attachment:<id>" (scheme in any case): the id, else none.
std::optional<QString> attachmentId(const QString& uri)
{
    // The path is returned unchecked: "attachment:ab12" gives "ab12", and an id that matches
    // nothing is left for the caller's lookup to miss.
    const QUrl url(uri, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("attachment"))
        return std::nullopt;
    return url.path();
}

// A kind outside the four named ones gets the general title. alertColour() tests the same kinds,
// so a new one belongs in both.
QString alertTitle(const QString& kind)
{
    if (kind == QLatin1String("tip"))
        return QStringLiteral("提示");
    if (kind == QLatin1String("important"))
        return QStringLiteral("重要");
    if (kind == QLatin1String("warning"))
        return QStringLiteral("警告");
    if (kind == QLatin1String("caution"))
        return QStringLiteral("注意");
    return QStringLiteral("说明");
}

QColor alertColour(const QString& kind)
{
    if (kind == QLatin1String("tip"))
        return theme::kPrimary;
    if (kind == QLatin1String("important"))
        return theme::kAlertImportant;
    if (kind == QLatin1String("warning"))
        return theme::kAlertWarning;
    if (kind == QLatin1String("caution"))
        return theme::kError;
    return theme::kLink;
}

} // namespace

// Turns the tree into the document with a cursor, block by block.
class CourseMarkdown::Builder {
public:
    // One Builder serves one pass over an empty document: reuse_ starts true because a cleared
    // document still holds one empty block, which the first newBlock() takes.
    Builder(CourseMarkdown& view, int width)
        : view_(view), document_(*view.document()), cursor_(&document_), width_(width), lineGap_(lineGap(view.font())),
          bulletGap_(QFontMetricsF(view.font()).horizontalAdvance(kBulletGap))
    {
        base_.setForeground(theme::kOnSurface);
    }

    // Indent counts nesting steps, not pixels. Quotes and alerts start again at 0, because their
    // frame already sets them apart.
    void blocks(const QList<MarkdownElement>& nodes, int indent)
    {
        for (const MarkdownElement& node : nodes)
            block(node, indent);
    }

private:
    // Line height 1.8 is 1.8 times the font's size; the font's own line spacing is already
    // about 1.4 of it, so only the rest is added (adding 0.8 of the spacing gave double lines).
    static int lineGap(const QFont& font)
    {
        const QFontMetricsF metrics(font);
        // For a font of 14 pixels with a line spacing of 19 this is 25.2 - 19, rounded to 6. A
        // font that is already spaced wider gets 0, not a negative gap.
        return std::max(0, qRound(1.8 * QFontInfo(font).pixelSize() - metrics.lineSpacing()));
    }

    QTextBlockFormat paragraphFormat(int indent) const
    {
        QTextBlockFormat format;
        // Line height 1.8 as a distance added below each line, so a tall picture in a line is
        // not multiplied with it.
        format.setLineHeight(lineGap_, QTextBlockFormat::LineDistanceHeight);
        format.setBottomMargin(6);
        format.setIndent(indent);
        return format;
    }

    // A new block, or the empty one at the start of the document, a frame or a cell.
    void newBlock(const QTextBlockFormat& format, const QTextCharFormat& chars = QTextCharFormat())
    {
        // Qt leaves an empty block at the start of a document, frame or cell and after a frame.
        // Filling it instead of inserting another avoids a blank line there.
        if (reuse_) {
            cursor_.setBlockFormat(format);
            cursor_.setBlockCharFormat(chars);
            reuse_ = false;
        } else {
            cursor_.insertBlock(format, chars);
            // A new block would otherwise join the list of the block before it.
            if (QTextList* list = cursor_.currentList())
                list->remove(cursor_.block());
            // Taking a block out of a list adds the list's indent to the block, so the requested
            // format is set once more.
            cursor_.setBlockFormat(format);
        }
    }

    // The last block of a box ends at its padding, without the space kept below paragraphs.
    void closeBox()
    {
        // Works on the block the cursor is in, so it must run before leave() moves the cursor out
        // of the box. It also takes back the extra line distance, which would show as uneven
        // padding at the bottom.
        QTextBlockFormat last = cursor_.blockFormat();
        last.setBottomMargin(0);
        last.setLineHeight(100, QTextBlockFormat::ProportionalHeight);
        cursor_.setBlockFormat(last);
    }

    // Continues after a frame or table, in the empty block that follows it.
    void leave(int lastPosition)
    {
        // The position must be the last one inside the frame or table, so that the next block is
        // the first one outside it.
        cursor_.setPosition(lastPosition);
        cursor_.movePosition(QTextCursor::NextBlock);
        reuse_ = true;
    }

    // Opens a frame and puts the cursor inside, where the first newBlock() takes the empty block.
    // The caller fills it and then calls leave() with the frame's last position. The colour goes
    // into the private property instead of the frame background, which Qt would paint with square
    // corners.
    QTextFrame* box(const QColor& background, int padding)
    {
        QTextFrameFormat format;
        format.setProperty(kBoxColour, background);
        format.setPadding(padding);
        format.setMargin(4);
        format.setBorder(0);
        reuse_ = false;
        QTextFrame* frame = cursor_.insertFrame(format);
        reuse_ = true;
        return frame;
    }

    // Picks the writer for one block node by its tag. Writers for frames and tables end with
    // leave(), the others leave the cursor at the end of their text, so the next block can follow
    // either way.
    void block(const MarkdownElement& node, int indent)
    {
        const QString& tag = node.tag;
        if (node.isText()) {
            // Text that stands directly at block level gets a paragraph of its own.
            newBlock(paragraphFormat(indent));
            cursor_.insertText(node.text, base_);
        } else if (tag == QLatin1String("p")) {
            newBlock(paragraphFormat(indent));
            inlines(node.children, base_);
        } else if (tag.size() == 2 && tag.startsWith(u'h') && tag.at(1).isDigit()) {
            // The digit test lets "hr" pass on to its own branch further down.
            heading(node, indent);
        } else if (tag == QLatin1String("blockquote")) {
            QTextFrame* frame = box(kQuoteBackground, 12);
            blocks(node.children, 0);
            closeBox();
            leave(frame->lastPosition());
        } else if (tag == QLatin1String("alert")) {
            alert(node);
        } else if (tag == QLatin1String("ul") || tag == QLatin1String("ol")) {
            list(node, indent);
        } else if (tag == QLatin1String("pre")) {
            code(node);
        } else if (tag == QLatin1String("hr")) {
            rule();
        } else if (tag == QLatin1String("table")) {
            table(node);
        } else if (tag == QLatin1String("footnotes")) {
            footnotes(node);
        } else if (tag == QLatin1String("html")) {
            newBlock(paragraphFormat(indent));
            // Raw HTML appears as its plain text and is not interpreted.
            cursor_.insertText(node.plainText(), base_);
        } else {
            // An unknown tag is dropped but its children are kept, so their text still appears.
            blocks(node.children, indent);
        }
    }

    // A thin line across the page: a picture one pixel high in the divider colour.
    void rule()
    {
        QTextBlockFormat format;
        format.setTopMargin(8);
        format.setBottomMargin(8);
        QTextCharFormat tiny;
        // A line of text is at least as high as its font, so a normal font would put a tall gap
        // around the one pixel rule.
        tiny.setProperty(QTextFormat::FontPixelSize, 2);
        newBlock(format, tiny);
        QImage line(1, 1, QImage::Format_RGB32);
        line.fill(theme::kOutlineVariant);
        QTextImageFormat image;
        image.setName(addImage(line));
        // The single pixel is stretched to the page width less 8, with 40 as the least. The width
        // is fixed for this pass and does not follow a later resize.
        image.setWidth(qMax(40, width_ - 8));
        image.setHeight(1);
        cursor_.insertImage(image);
    }

    void heading(const MarkdownElement& node, int indent)
    {
        const int level = node.tag.mid(1).toInt();
        static const int sizes[] = {24, 20, 17, 15, 14, 13};
        QTextBlockFormat format;
        format.setTopMargin(level <= 2 ? 14 : 10);
        format.setBottomMargin(6);
        format.setIndent(indent);
        format.setHeadingLevel(level);
        QTextCharFormat chars = base_;
        chars.setFontWeight(QFont::Bold);
        // Level 1 takes 24 pixels, level 2 takes 20 and level 6 takes 13. The bounds keep the
        // index inside the six entries: level 0 is treated as 1, and 7 to 9 as 6.
        chars.setProperty(QTextFormat::FontPixelSize, sizes[qBound(1, level, 6) - 1]);
        newBlock(format, chars);
        inlines(node.children, chars);
    }

    void alert(const MarkdownElement& node)
    {
        const QString kind = node.attribute(QStringLiteral("kind"));
        QColor background = alertColour(kind);
        // The box uses the alert colour at 28 of 255, about 11 percent, while the title below asks
        // for the colour again to get it opaque.
        background.setAlpha(28);
        QTextFrame* frame = box(background, 12);
        QTextCharFormat title = base_;
        title.setFontWeight(QFont::Bold);
        title.setForeground(alertColour(kind));
        newBlock(QTextBlockFormat(), title);
        cursor_.insertText(alertTitle(kind), title);
        blocks(node.children, 0);
        closeBox();
        leave(frame->lastPosition());
    }

    // Writes each item's first paragraph as the line with the marker and hands its other children
    // to block() one step deeper, which is also how nested lists arise. Bullets and lists from 1
    // use a QTextList; an ordered list with another start gets its numbers as text, so a start of
    // 3 gives "3. ", "4. " and so on.
    void list(const MarkdownElement& node, int indent)
    {
        const bool ordered = node.tag == QLatin1String("ol");
        // Qt's lists always count from 1: another start is numbered by hand.
        const int start = ordered ? node.attribute(QStringLiteral("start")).toInt() : 1;
        const bool numbered = ordered && start != 1;
        int number = start;
        QTextList* list = nullptr;
        for (const MarkdownElement& item : node.children) {
            const QString checked = item.attribute(QStringLiteral("checked"));
            bool first = true;
            for (const MarkdownElement& child : item.children) {
                if (!first || child.tag != QLatin1String("p")) {
                    block(child, indent + 1);
                    continue;
                }
                first = false;
                // Indent 0 is right for members of a QTextList, whose own format supplies the
                // indent; items numbered by hand set theirs below.
                QTextBlockFormat format = paragraphFormat(0);
                format.setBottomMargin(2);
                // An empty value means the item has no check box; any value other than "true"
                // draws an unchecked one.
                if (!checked.isEmpty())
                    format.setMarker(checked == QLatin1String("true") ? QTextBlockFormat::MarkerType::Checked
                                                                      : QTextBlockFormat::MarkerType::Unchecked);
                if (numbered) {
                    format.setIndent(indent + 1);
                    newBlock(format);
                    cursor_.insertText(QString::number(number++) + QStringLiteral(". "), base_);
                } else {
                    // Qt puts the bullet one space before the text: an en space starts the
                    // item, pulled back by the same width, so the bullet keeps its distance
                    // and wrapped lines still align with the first.
                    format.setTextIndent(-bulletGap_);
                    newBlock(format);
                    // The list is created from the first item's block, as createList() works on
                    // the block at the cursor. Later items are added to the same list, so counting
                    // goes on even when nested blocks lie between them.
                    if (list)
                        list->add(cursor_.block());
                    else
                        list = cursor_.createList(listFormat(ordered, indent, node));
                    cursor_.insertText(QString(kBulletGap), base_);
                }
                inlines(child.children, base_);
            }
            if (first) {
                // An empty item still takes its place in the list.
                newBlock(paragraphFormat(numbered ? indent + 1 : 0));
                if (numbered)
                    cursor_.insertText(QString::number(number++) + QStringLiteral(". "), base_);
                else if (list)
                    list->add(cursor_.block());
                else
                    list = cursor_.createList(listFormat(ordered, indent, node));
            }
        }
    }

    // The list indent is one more than the nesting depth. Bullets alternate with depth: discs at
    // 0, circles at 1, discs again at 2.
    static QTextListFormat listFormat(bool ordered, int indent, const MarkdownElement&)
    {
        QTextListFormat format;
        format.setIndent(indent + 1);
        format.setStyle(ordered ? QTextListFormat::ListDecimal
                                : (indent % 2 == 0 ? QTextListFormat::ListDisc : QTextListFormat::ListCircle));
        return format;
    }

    // Writes one block per line and forbids wrapping in each. closeBox() is not needed, as these
    // blocks are given neither a bottom margin nor extra line distance.
    void code(const MarkdownElement& node)
    {
        QTextFrame* frame = box(theme::kFieldFill, 10);
        QTextCharFormat chars = base_;
        chars.setFontFamilies({QStringLiteral("monospace")});
        chars.setFontFixedPitch(true);
        QString text = node.plainText();
        // Only the final line break is dropped: "a", break, "b", break gives two lines instead of
        // two and an empty one. Blank lines before it are kept.
        if (text.endsWith(u'\n'))
            text.chop(1);
        bool first = true;
        for (const QString& line : text.split(u'\n')) {
            QTextBlockFormat format;
            format.setNonBreakableLines(true);
            if (first)
                newBlock(format, chars);
            else
                cursor_.insertBlock(format, chars);
            first = false;
            cursor_.insertText(line, chars);
        }
        leave(frame->lastPosition());
    }

    void table(const MarkdownElement& node)
    {
        int columns = 0;
        // The widest row sets the column count. With rows of 2 and 3 cells the table has 3
        // columns, and the short row's last cell stays empty.
        for (const MarkdownElement& row : node.children)
            columns = qMax(columns, int(row.children.size()));
        // Leaves before anything is inserted, so an empty table has no trace in the document and
        // reuse_ keeps its value.
        if (columns == 0 || node.children.isEmpty())
            return;
        reuse_ = false;
        QTextTableFormat format;
        format.setBorder(1);
        format.setBorderBrush(theme::kOutlineVariant);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderCollapse(true);
        format.setCellPadding(6);
        format.setCellSpacing(0);
        format.setMargin(4);
        QTextTable* table = cursor_.insertTable(int(node.children.size()), columns, format);
        for (int r = 0; r < node.children.size(); ++r) {
            const MarkdownElement& row = node.children[r];
            const bool header = row.attribute(QStringLiteral("header")) == QLatin1String("true");
            for (int c = 0; c < row.children.size(); ++c) {
                const MarkdownElement& cell = row.children[c];
                QTextTableCell target = table->cellAt(r, c);
                if (header) {
                    QTextCharFormat shade = target.format();
                    shade.setBackground(theme::kFieldFill);
                    target.setFormat(shade);
                }
                // A new cell already holds one empty block, so the cursor goes there and the text
                // is written without newBlock().
                cursor_ = target.firstCursorPosition();
                QTextBlockFormat align;
                const QString a = cell.attribute(QStringLiteral("align"));
                align.setAlignment(a == QLatin1String("center")  ? Qt::AlignHCenter
                                   : a == QLatin1String("right") ? Qt::AlignRight
                                                                 : Qt::AlignLeft);
                cursor_.setBlockFormat(align);
                QTextCharFormat chars = base_;
                if (header)
                    chars.setFontWeight(QFont::Bold);
                inlines(cell.children, chars);
            }
        }
        // The cursor is still in the last cell filled and has to be moved out before the next
        // block.
        leave(table->lastPosition());
    }

    // Sets the notes apart with a rule. Each number shares its line with the note's first
    // paragraph; that is why this paragraph goes to inlines(), whereas block() would begin a new
    // line.
    void footnotes(const MarkdownElement& node)
    {
        rule();
        QTextCharFormat small = base_;
        small.setProperty(QTextFormat::FontPixelSize, 12);
        small.setForeground(theme::kOnSurfaceVariant);
        for (const MarkdownElement& footnote : node.children) {
            newBlock(paragraphFormat(0), small);
            cursor_.insertText(footnote.attribute(QStringLiteral("number")) + QStringLiteral(". "), small);
            bool first = true;
            for (const MarkdownElement& child : footnote.children) {
                if (first && child.tag == QLatin1String("p"))
                    inlines(child.children, small);
                else
                    block(child, 1);
                first = false;
            }
        }
    }

    void inlines(const QList<MarkdownElement>& nodes, const QTextCharFormat& format)
    {
        for (const MarkdownElement& node : nodes)
            inlineNode(node, format);
    }

    // Writes one inline node at the cursor. Each level changes its own copy of the format, so
    // styles add up on the way down, bold inside italic being both, and end with their node. Tags
    // that return early write their content themselves; the others pass the changed format to
    // their children.
    void inlineNode(const MarkdownElement& node, const QTextCharFormat& format)
    {
        const QString& tag = node.tag;
        if (node.isText()) {
            cursor_.insertText(node.text, format);
            return;
        }
        QTextCharFormat inner = format;
        if (tag == QLatin1String("em")) {
            inner.setFontItalic(true);
        } else if (tag == QLatin1String("strong")) {
            inner.setFontWeight(QFont::Bold);
        } else if (tag == QLatin1String("del")) {
            inner.setFontStrikeOut(true);
        } else if (tag == QLatin1String("br")) {
            // A line separator breaks the line within the block; a new block would bring paragraph
            // spacing and end the list item.
            cursor_.insertText(QString(QChar::LineSeparator), format);
            return;
        } else if (tag == QLatin1String("code")) {
            codeSpan(node, format);
            return;
        } else if (tag == QLatin1String("a")) {
            inner = linkFormat(format, node.attribute(QStringLiteral("href")));
        } else if (tag == QLatin1String("img")) {
            image(node, format);
            return;
        } else if (tag == QLatin1String("sup")) {
            inner.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
            cursor_.insertText(u'[' + node.attribute(QStringLiteral("footnote")) + u']', inner);
            return;
        } else if (tag == QLatin1String("html")) {
            inner.setForeground(theme::kOnSurfaceVariant);
        }
        inlines(node.children, inner);
    }

    // Makes a link format and records its target. The number is taken before the append, so with
    // two targets stored the new link gets 2 and its target lands at index 2. Each call adds an
    // entry, even for a target seen before.
    QTextCharFormat linkFormat(const QTextCharFormat& format, const QString& target)
    {
        QTextCharFormat link = format;
        link.setAnchor(true);
        link.setAnchorHref(kLinkScheme + u':' + QString::number(view_.targets_.size()));
        link.setForeground(theme::kLink);
        link.setFontUnderline(true);
        view_.targets_.append(target);
        return link;
    }

    void codeSpan(const MarkdownElement& node, const QTextCharFormat& format)
    {
        const QString colour = node.attribute(QStringLiteral("color"));
        if (!colour.isEmpty()) {
            // Text that cannot be read as a colour shows without a swatch; the code itself is
            // written in either case.
            const QColor parsed = parseColour(colour);
            if (parsed.isValid()) {
                const qreal ratio = view_.devicePixelRatioF();
                // The swatch measures 12 logical pixels; on a screen with ratio 2 it is drawn with
                // 24 by 24 real ones to stay sharp.
                QImage swatch(QSize(12, 12) * ratio, QImage::Format_ARGB32_Premultiplied);
                swatch.setDevicePixelRatio(ratio);
                swatch.fill(Qt::transparent);
                QPainter painter(&swatch);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(QPen(theme::kOutline, 0.8));
                painter.setBrush(parsed);
                painter.drawRoundedRect(QRectF(0.5, 0.5, 11, 11), 3, 3);
                // Painting has to be finished before the picture is handed to the document.
                painter.end();
                QTextImageFormat image;
                image.setName(addImage(swatch));
                image.setWidth(12);
                image.setHeight(12);
                image.setVerticalAlignment(QTextCharFormat::AlignMiddle);
                cursor_.insertImage(image);
                cursor_.insertText(QStringLiteral(" "), format);
            }
        }
        QTextCharFormat code = format;
        code.setFontFamilies({QStringLiteral("monospace")});
        code.setFontFixedPitch(true);
        code.setBackground(theme::kFieldBorder);
        cursor_.insertText(node.plainText(), code);
    }

    static QColor parseColour(const QString& text)
    {
        if (text.startsWith(u'#'))
            return QColor(text);
        static const QRegularExpression numbers(QStringLiteral("[\\d.]+"));
        QList<double> values;
        auto matches = numbers.globalMatch(text);
        while (matches.hasNext())
            values.append(matches.next().captured(0).toDouble());
        // Three numbers are needed. A fourth, such as an alpha value, is ignored.
        if (values.size() < 3)
            return QColor();
        // Each part is cut to 0 to 255, so "rgb(300, 20, 0)" becomes 255, 20, 0.
        if (text.startsWith(QLatin1String("rgb")))
            return QColor(qBound(0, int(values[0]), 255), qBound(0, int(values[1]), 255), qBound(0, int(values[2]), 255));
        // Other forms are read as hue in degrees and two percentages: "hsl(200, 50%, 40%)" gives
        // about 0.556, 0.5 and 0.4. The remainder wraps a hue of 370 round to 10.
        return QColor::fromHslF(float(std::fmod(values[0], 360.0) / 360.0), float(qBound(0.0, values[1] / 100.0, 1.0)),
                                float(qBound(0.0, values[2] / 100.0, 1.0)));
    }

    // Stores a picture in the document under a name unique to this pass and returns the name.
    // Pictures have to be added this way, since loadResource() supplies nothing.
    QString addImage(const QImage& image)
    {
        const QString name = QStringLiteral("velorin-image:") + QString::number(++images_);
        document_.addResource(QTextDocument::ImageResource, QUrl(name), image);
        return name;
    }

    // Handles three cases: a source that is not an attachment becomes a link, an attachment
    // without a readable picture becomes a notice, and the rest is drawn to fit the page.
    void image(const MarkdownElement& node, const QTextCharFormat& format)
    {
        const QString source = node.attribute(QStringLiteral("src"));
        const QString alt = node.attribute(QStringLiteral("alt"));
        const std::optional<QString> id = attachmentId(source);
        if (!id) {
            remoteImage(node, format);
            return;
        }
        QImage picture = attachmentImage(*id);
        if (picture.isNull()) {
            missing(alt);
            return;
        }
        // Fit the width of the page and at most 360 logical pixels of height.
        QSizeF size = picture.deviceIndependentSize();
        // With a page width of 608 there are 600 available. A picture of 1200 by 900 first shrinks
        // to 600 by 450, then by the height limit to 480 by 360. Both steps scale the two sides
        // together, and small pictures are not enlarged.
        const qreal available = qMax(40, width_ - 8);
        if (size.width() > available)
            size *= available / size.width();
        if (size.height() > kMaxImageHeight)
            size *= kMaxImageHeight / size.height();
        QTextImageFormat shown;
        shown.setName(addImage(picture));
        shown.setWidth(size.width());
        shown.setHeight(size.height());
        if (!alt.isEmpty())
            shown.setToolTip(alt);
        cursor_.insertImage(shown);
        ++view_.shownImages_;
    }

    // Looks among the unsaved attachments first, whose bytes are in memory, then reads the saved
    // file from the store. An unknown id, an attachment that is no image, undecodable data or an
    // exception from the store all give a null image, which the caller shows as missing.
    QImage attachmentImage(const QString& id) const
    {
        for (const PendingAttachment& pending : view_.pending_) {
            if (pending.attachment.id() == id && pending.attachment.isImage())
                return QImage::fromData(pending.bytes);
        }
        for (const LocalAttachment& saved : view_.attachments_) {
            if (saved.id() != id || !saved.isImage())
                continue;
            try {
                QImageReader reader(view_.store_->existing(saved));
                return reader.read();
            } catch (...) {
                return QImage();
            }
        }
        return QImage();
    }

    // A picture from the network is not fetched. It becomes a link with an icon that opens the
    // source in the browser, labelled with the alt text, else the title, else a fixed text.
    void remoteImage(const MarkdownElement& node, const QTextCharFormat& format)
    {
        QString label = node.attribute(QStringLiteral("alt"));
        if (label.isEmpty())
            label = node.attribute(QStringLiteral("title"));
        if (label.isEmpty())
            label = QStringLiteral("在浏览器查看");
        const QString source = node.attribute(QStringLiteral("src"));
        view_.remoteImages_.append(source);
        QTextCharFormat button = linkFormat(format, source);
        button.setFontUnderline(false);
        button.setForeground(theme::kPrimary);
        button.setFontWeight(QFont::DemiBold);
        QTextImageFormat icon;
        icon.setName(addImage(icons::pixmap(QStringLiteral("image"), 16, theme::kPrimary, view_.devicePixelRatioF()).toImage()));
        icon.setWidth(16);
        icon.setHeight(16);
        icon.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        icon.setAnchor(true);
        // The icon shares the text's address, so a click on either opens the same entry in
        // targets_.
        icon.setAnchorHref(button.anchorHref());
        cursor_.insertText(QStringLiteral(" "), button);
        cursor_.insertImage(icon);
        cursor_.insertText(QStringLiteral(" 网络图片：") + label + u' ', button);
    }

    void missing(const QString& alt)
    {
        ++view_.missingImages_;
        reuse_ = false;
        QTextTableFormat format;
        format.setBorder(0);
        format.setCellPadding(12);
        format.setCellSpacing(0);
        format.setMargin(4);
        format.setBackground(kMissingBackground);
        // A table of one cell serves as the box, with padding and background from the table
        // format. It carries no box colour property, so paintEvent() does not draw it.
        QTextTable* table = cursor_.insertTable(1, 1, format);
        cursor_ = table->cellAt(0, 0).firstCursorPosition();
        QTextCharFormat text = base_;
        text.setForeground(theme::kOnSurfaceVariant);
        cursor_.insertText((alt.isEmpty() ? QStringLiteral("图片") : alt) + QChar(QChar::LineSeparator) + kMissingImage, text);
        leave(table->lastPosition());
    }

    CourseMarkdown& view_;
    // Must stay declared before cursor_, which is constructed from it.
    QTextDocument& document_;
    QTextCursor cursor_;
    QTextCharFormat base_;
    int width_;
    int lineGap_;
    qreal bulletGap_;
    int images_ = 0;
    // True while the cursor is in an empty block that the next newBlock() should fill.
    bool reuse_ = true;
};

// The store is kept as a plain pointer and is used for both drawing and opening, so it must
// outlive this widget. Body and attachments are owned copies.
CourseMarkdown::CourseMarkdown(QString body, QList<LocalAttachment> attachments, LocalAttachmentStore& store,
                               QList<PendingAttachment> pending, QWidget* parent)
    : QTextBrowser(parent), body_(std::move(body)), attachments_(std::move(attachments)), store_(&store),
      pending_(std::move(pending))
{
    setObjectName(QStringLiteral("course-markdown"));
    setAccessibleName(QStringLiteral("课程主页"));
    // With this off, QTextBrowser does not follow a link by itself and just reports the click,
    // which onAnchor() handles.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // fitHeight() gives the widget the full height of its text, so it needs no scrolling of its
    // own.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    // Text on the page, not a field: the planner's style draws no field around it.
    setProperty("bare", true);
    document()->setDocumentMargin(2);
    connect(this, &QTextBrowser::anchorClicked, this, &CourseMarkdown::onAnchor);
    // The layout can change its size after building, so the height is tied to its signal as well.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &CourseMarkdown::fitHeight);
    rebuild();
}

// Empties the document and writes it again for the current width. Targets and counters are reset
// with it, because the link numbers in the new document start again from 0.
void CourseMarkdown::rebuild()
{
    // Recorded first: setting the height below causes a resize event, and resizeEvent() must then
    // find the width unchanged or it would build again without end.
    builtWidth_ = viewport()->width();
    document()->clear();
    targets_.clear();
    remoteImages_.clear();
    shownImages_ = 0;
    missingImages_ = 0;
    document()->setTextWidth(builtWidth_);
    Builder builder(*this, builtWidth_);
    builder.blocks(courseMarkdownTree(body_), 0);
    fitHeight();
}

void CourseMarkdown::fitHeight()
{
    // A document height of 119.2 gives 120 + 2 = 122. sizeHint() uses the same sum, and the two
    // must agree or a layout would ask for another height than the fixed one.
    const int height = int(std::ceil(document()->size().height())) + 2;
    // Skipping an equal height keeps the size signal and the resize from setting each other off
    // repeatedly.
    if (height != this->height()) {
        setFixedHeight(height);
        updateGeometry();
    }
}

QSize CourseMarkdown::sizeHint() const
{
    return QSize(QTextBrowser::sizeHint().width(), int(std::ceil(document()->size().height())) + 2);
}

// The least width is fixed, while the height is the full one for the current width, so a layout
// does not cut the text off.
QSize CourseMarkdown::minimumSizeHint() const { return QSize(120, sizeHint().height()); }

void CourseMarkdown::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    // A change in height alone usually comes from fitHeight() and needs no new document.
    if (viewport()->width() != builtWidth_)
        rebuild();
}

// Draws the boxes first and lets the base class paint the text over them. This painter is ended
// before that call, as a widget can have just one active painter at a time.
void CourseMarkdown::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Frame rectangles are in document coordinates, so the painter is shifted by the scroll
    // offset.
    painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    auto* layout = document()->documentLayout();
    const std::function<void(QTextFrame*)> paintBoxes = [&](QTextFrame* frame) {
        for (QTextFrame* child : frame->childFrames()) {
            const QVariant colour = child->frameFormat().property(kBoxColour);
            if (colour.isValid()) {
                // The bounding rectangle includes the frame's margin, 4 for frames made by box(),
                // which is taken off on each side to keep boxes apart.
                const qreal margin = child->frameFormat().margin();
                painter.setBrush(colour.value<QColor>());
                painter.drawRoundedRect(layout->frameBoundingRect(child).adjusted(margin, margin, -margin, -margin),
                                        kBoxRadius, kBoxRadius);
            }
            // Runs for frames without a colour too, as a plain table may contain boxes. The outer
            // box is drawn before its children, so nested ones lie on top.
            paintBoxes(child);
        }
    };
    paintBoxes(document()->rootFrame());
    painter.end();
    QTextBrowser::paintEvent(event);
}

// Only the images added while building are shown: nothing is ever loaded from elsewhere.
QVariant CourseMarkdown::loadResource(int, const QUrl&) { return QVariant(); }

void CourseMarkdown::onAnchor(const QUrl& url)
{
    if (url.scheme() != kLinkScheme)
        return;
    bool ok = false;
    // The path of "velorin-link:2" is "2"; anything that is not a number is dropped.
    const int index = url.path().toInt(&ok);
    if (ok)
        activateLink(index);
}

void CourseMarkdown::activateLink(int index)
{
    // A link without an address has an empty target and does nothing when clicked.
    if (index < 0 || index >= targets_.size() || targets_[index].isEmpty())
        return;
    // open() takes its own copy of the text, so a rebuild that clears targets_ during the wait
    // does no harm.
    startDetached(open(targets_[index]), "Course page link open");
}

void CourseMarkdown::message(const QString& text) { SnackBarHost::showOn(this, text); }

// Opens a saved attachment through the store or a web address in the browser, and turns down other
// schemes. Failures are thrown and gathered into one string, so the user sees a message in place
// of an exception and the check for a living widget is made once at the end.
QCoro::Task<> CourseMarkdown::open(QString text)
{
    QPointer<CourseMarkdown> self(this);
    QString failure;
    try {
        const QUrl url(text, QUrl::TolerantMode);
        const QString scheme = url.isValid() ? url.scheme().toLower() : QString();
        if (scheme == QLatin1String("attachment")) {
            const QString id = url.path();
            // An attachment still waiting to be saved is answered with a hint and goes no further.
            // This check comes before the saved list, just as when pictures are looked up.
            for (const PendingAttachment& pending : pending_) {
                if (pending.attachment.id() == id) {
                    message(QStringLiteral("请先保存主页，再打开附件。"));
                    co_return;
                }
            }
            const auto saved = std::find_if(attachments_.cbegin(), attachments_.cend(),
                                            [&](const LocalAttachment& item) { return item.id() == id; });
            // Thrown as a FormatError so that its own text reaches the user; other exceptions get
            // the general message below.
            if (saved == attachments_.cend())
                throw FormatError(QStringLiteral("此附件仅在原设备可用，或引用已失效。请重新添加。"));
            auto opening = store_->open(*saved);
            co_await opening;
        } else if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty()) {
            auto opening = openExternally(url);
            if (!co_await opening)
                throw FormatError(QStringLiteral("无法打开链接或附件，请检查系统默认应用。"));
        } else {
            throw FormatError(QStringLiteral("此链接格式暂不支持。请使用 http、https 或通过“添加附件”插入本机文件。"));
        }
    } catch (const FormatError& error) {
        failure = error.text();
    } catch (...) {
        failure = QStringLiteral("无法打开链接或附件，请检查文件和系统默认应用。");
    }
    // The widget may have been destroyed or hidden while the opening was awaited; then the message
    // is dropped.
    if (!failure.isEmpty() && self && self->isVisible())
        self->message(failure);
}

} // namespace velorin
