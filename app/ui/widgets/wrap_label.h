#pragma once

#include <QFont>
#include <QLabel>

#include <functional>
#include <memory>

class QPainter;
class QTextLayout;

namespace velorin {

// Plain text laid out to a width: broken between words where it can be and inside a word where
// it must (a long URL or an unspaced Latin title), so that no text ever asks for more width
// than its column has. Shared by the kit's wrapping label and button.
namespace wraptext {

// The text laid out in lines of that width (horizontal alignment only), from y = 0.
std::unique_ptr<QTextLayout> layOut(const QString& text, const QFont& font, int width, Qt::Alignment alignment);
// The height the text needs at that width.
int height(const QString& text, const QFont& font, int width);
// The width of the longest line when nothing wraps.
int naturalWidth(const QString& text, const QFont& font);
// The natural width and wrapped heights of one text in one font, kept until either changes:
// layouts ask a widget for the same numbers many times in one pass, and each answer otherwise
// lays the whole text out again.
class Measures {
public:
    int naturalWidth(const QString& text, const QFont& font) const;
    int height(const QString& text, const QFont& font, int width) const;

private:
    void keep(const QString& text, const QFont& font) const;

    mutable QString text_;
    mutable QFont font_;
    mutable bool valid_ = false;
    mutable int natural_ = -1;
    mutable int width_ = -1;
    mutable int height_ = 0;
};

// Draws the text from the top of the rectangle (horizontal alignment only).
void draw(QPainter& painter, const QRect& rect, const QString& text, Qt::Alignment alignment);

// For labels that keep QLabel's own layout (linked rich text), which breaks only between
// words: the text with zero-width spaces inside every stretch that has no break opportunity
// for more than a few characters, so a long word or address can wrap there. Ordinary text
// (words, Chinese, paths with slashes) comes back unchanged.
QString withBreakHints(const QString& text);
// The text without those hints, for what is copied.
QString withoutBreakHints(const QString& text);

// Opens the context menu of selectable text at a point of the screen, as a menu dialog that
// screen readers find: "复制" (enabled when something is selected) and "全选". The choice runs
// while the owner is still there.
void openCopyMenu(QWidget* owner, const QPoint& at, bool canCopy, std::function<void()> copy,
                  std::function<void()> selectAll);

} // namespace wraptext

// A label of plain text that wraps long words too (QLabel breaks only between words, so one
// long word made a whole page wider than its window), or, elided, keeps to one line and ends
// in "…" with the whole text as its tooltip. Styles, text roles and accessible text work as on
// any QLabel, and so does text selection (setTextInteractionFlags with TextSelectableByMouse or
// ByKeyboard): dragging, double-click, Shift with the arrows, Ctrl+A, Ctrl+C and a context menu.
// A label of rich text or with a picture falls back to QLabel's own layout.
class WrapLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrapLabel(const QString& text = QString(), QWidget* parent = nullptr);
    explicit WrapLabel(QWidget* parent) : WrapLabel(QString(), parent) {}
    ~WrapLabel() override;

    // One line, ending in "…" when the text is wider than the label.
    void setElided(bool elided);
    bool isElided() const { return elided_; }

    // The selection (QLabel's own answers nothing for this label's layout).
    bool hasSelectedText() const;
    QString selectedText() const;
    void setSelection(int start, int length);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool ownLayout() const;
    bool selecting() const;
    // Left, top, right and bottom space around the text (frame, margin).
    QMargins textMargins() const;
    // The wrapped text as drawn now and where its first line starts.
    std::unique_ptr<QTextLayout> shownLayout(QPoint& origin) const;
    int positionAt(const QPoint& point) const;
    void select(int anchor, int cursor);
    void copySelection(bool toClipboard);
    void updateElidedTooltip();

    bool elided_ = false;
    bool tooltipIsText_ = false;
    // Selection as text positions; equal when nothing is selected.
    int anchor_ = 0;
    int cursor_ = 0;
    bool dragging_ = false;
    QString selectedFrom_;
    wraptext::Measures measures_;
};

} // namespace velorin
