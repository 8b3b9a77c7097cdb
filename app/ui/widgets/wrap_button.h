#pragma once

#include "ui/widgets/wrap_label.h"

#include <QPushButton>

namespace velorin {

// A push button whose text wraps onto more lines when the button is narrower than the text
// (a task's title shown as a button), long words included, so a long title makes the button
// taller, never the page wider. Looks (button kinds, style sheet, an icon before the text) are
// those of any button.
class WrapButton : public QPushButton {
    Q_OBJECT
public:
    explicit WrapButton(const QString& text = QString(), QWidget* parent = nullptr);

    // Where the lines sit inside the button (left and vertically centred by default).
    void setTextAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The button's size around contents of that size (padding and border of the current style).
    QSize around(QSize contents) const;
    // Room the icon takes before the text, and the height of one line beside it.
    int iconSpace() const;
    int lineHeight() const;

    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    wraptext::Measures measures_;
};

} // namespace velorin
