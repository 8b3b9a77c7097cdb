#pragma once

#include <QAbstractButton>
#include <QColor>

namespace velorin {

// A round patch of one colour (a course colour, a kind colour); checkable, drawing a ring in the
// primary colour and a check mark when chosen. The colour is data, not a theme colour; the owner
// gives the swatch an accessible name (the colour's name or value).
class ColourSwatch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ColourSwatch(const QColor& colour, QWidget* parent = nullptr, int diameter = 28);

    void setColour(const QColor& colour);
    QColor colour() const { return colour_; }
    // The check mark's colour; by default dark on light patches and white on dark ones.
    void setCheckColour(const QColor& colour);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    QColor check_;
    int diameter_;
};

} // namespace velorin
