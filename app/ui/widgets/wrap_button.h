#pragma once

#include "ui/widgets/wrap_label.h"

#include <QPushButton>

namespace velorin {

// A push button whose text wraps onto more lines when the button is narrower than the text
// (a task's title shown as a button), long words included, so a long title makes the button
// taller, never the page wider. Looks (button kinds, style sheet, an icon before the text) are
// those of any button. Its text is a user's: shown and announced as written, never a mnemonic.
class WrapButton : public QPushButton {
    Q_OBJECT
public:
    explicit WrapButton(const QString& text = QString(), QWidget* parent = nullptr);

    // The text as written, which is also the accessible name.
    void setText(const QString& text);
    QString text() const;

    // Where the lines sit inside the button (left and vertically centred by default).
    void setTextAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // How many times the text was laid out and shaped, for tests.
    int shapedLayouts() const { return measures_.shapedLayouts(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The button's size around contents of that size (padding and border of the current style).
    QSize around(QSize contents) const;
    // The room padding and border take around the contents, read from the style once per polish
    // (a style sheet picks the button's look by its properties, so a change of one reads it again).
    QSize padding() const;
    // Room the icon takes before the text, and the height of one line beside it.
    int iconSpace() const;
    int lineHeight() const;

    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    wraptext::Measures measures_;
    mutable QSize padding_;
    // The padding depends on whether the button is a default one.
    mutable bool paddingDefault_ = false;
    mutable bool paddingAutoDefault_ = false;
};

// A push button of the program's own words ("设置截止时间（可选）", a date range) that measures and
// looks exactly as a plain push button while it has room for its text on one line, and wraps the
// text onto more lines, growing taller, only when a narrow window at a large desktop font leaves
// it less: the window is never pushed wider by it and nothing of its text is cut.
class FittingButton : public WrapButton {
    Q_OBJECT
public:
    explicit FittingButton(const QString& text = QString(), QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // A few characters wide, and never lower than the plain button.
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace velorin
