#pragma once

#include <QFont>
#include <QLabel>

#include <functional>
#include <memory>
#include <vector>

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
// The width of a few characters ("汉字…"): any narrower and a line holds nothing readable. Kept
// for each font, since every label and button asks for it whenever it is measured.
int fewWidth(const QFont& font);
// The natural width, the wrapped heights and the laid-out lines of one text in one font and
// alignment, kept until any of them changes: layouts ask a widget for the same numbers many
// times in one pass, and shaping the text (finding its glyphs) is the dear part of every answer.
// Each width asked keeps its layout, shaped once (a few widths at a time), for the height and
// for painting; a width at which nothing wraps reads the natural width's layout.
class Measures {
public:
    Measures();
    ~Measures();

    int naturalWidth(const QString& text, const QFont& font, Qt::Alignment alignment = Qt::AlignLeft) const;
    int height(const QString& text, const QFont& font, int width, Qt::Alignment alignment = Qt::AlignLeft) const;
    // The text laid out in lines of that width (horizontal alignment only), from y = 0; the
    // handle stays valid whatever is asked afterwards.
    std::shared_ptr<const QTextLayout> layout(const QString& text, const QFont& font, int width,
                                              Qt::Alignment alignment) const;
    // How many layouts were shaped so far, for tests.
    int shapedLayouts() const { return shaped_; }

private:
    struct Laid {
        int width = 0;
        int height = 0;
        std::shared_ptr<const QTextLayout> layout;
        quint64 used = 0;
    };
    void keep(const QString& text, const QFont& font, Qt::Alignment alignment) const;
    const Laid& natural() const;
    const Laid& at(int width) const;

    mutable QString text_;
    mutable QFont font_;
    mutable Qt::Alignment alignment_;
    mutable bool valid_ = false;
    mutable Laid natural_;
    mutable std::vector<Laid> widths_;
    mutable quint64 clock_ = 0;
    mutable int shaped_ = 0;
};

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
    // How many times the text was laid out and shaped, for tests.
    int shapedLayouts() const { return measures_.shapedLayouts(); }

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
    std::shared_ptr<const QTextLayout> shownLayout(QPoint& origin) const;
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
