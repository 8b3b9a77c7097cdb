#pragma once

#include <QLabel>

class QPainter;

namespace velorin {

// Plain text laid out to a width: broken between words where it can be and inside a word where
// it must (a long URL or an unspaced Latin title), so that no text ever asks for more width
// than its column has. Shared by the kit's wrapping label and button.
namespace wraptext {

// The height the text needs at that width.
int height(const QString& text, const QFont& font, int width);
// The width of the longest line when nothing wraps.
int naturalWidth(const QString& text, const QFont& font);
// Draws the text from the top of the rectangle (horizontal alignment only).
void draw(QPainter& painter, const QRect& rect, const QString& text, Qt::Alignment alignment);

} // namespace wraptext

// A label of plain text that wraps long words too (QLabel breaks only between words, so one
// long word made a whole page wider than its window), or, elided, keeps to one line and ends
// in "…" with the whole text as its tooltip. Styles, text roles and accessible text work as on
// any QLabel. A label that selects text or shows rich text falls back to QLabel's own layout.
class WrapLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrapLabel(const QString& text = QString(), QWidget* parent = nullptr);

    // One line, ending in "…" when the text is wider than the label.
    void setElided(bool elided);
    bool isElided() const { return elided_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool ownLayout() const;
    // Left, top, right and bottom space around the text (frame, margin, indent).
    QMargins textMargins() const;
    void updateElidedTooltip();

    bool elided_ = false;
    bool tooltipIsText_ = false;
};

} // namespace velorin
