#pragma once

#include <QAbstractButton>
#include <QColor>

namespace velorin {

// A small rounded label in three looks:
// - Filter: a checkable chip of a choice (outlined; filled with a check mark when chosen);
// - Action: a clickable chip that opens something (a course chip on a task card);
// - Badge: a static label in a kind's colours (setColours), which lets clicks through to what
//   lies below it and takes no focus.
// Text longer than the chip's width is cut with an ellipsis and shown whole in the tooltip. The
// text may be a user's (a course name): it is shown and announced as written, never a mnemonic.
class Chip : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { Filter, Action, Badge };

    explicit Chip(const QString& text, Style style = Style::Filter, QWidget* parent = nullptr);

    // The text as written, which is also the accessible name.
    void setText(const QString& text);
    QString text() const;

    Style style() const { return style_; }
    // A leading icon (an icons:: name); empty for none. A chosen filter chip shows its check.
    void setIconName(const QString& iconName);
    // The kind colours of a badge or an action chip, taken from the theme.
    void setColours(const QColor& background, const QColor& text);
    // Widest the chip grows (280 px by default); longer text is elided.
    void setMaximumTextWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void checkStateSet() override;

private:
    int height() const;
    QFont chipFont() const;
    // The width of the text in the chip's font.
    qreal textAdvance() const;
    void updateToolTip();

    Style style_;
    QString iconName_;
    QColor background_;
    QColor foreground_;
    int maxTextWidth_ = 280;
    bool autoToolTip_ = false;
    bool measuredChecked_ = false;
    mutable QString measuredText_;
    mutable QFont measuredFont_;
    mutable qreal advance_ = -1;
};

} // namespace velorin
