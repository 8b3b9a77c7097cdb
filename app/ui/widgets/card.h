#pragma once

#include <QFrame>
#include <QVBoxLayout>

namespace velorin {

// A white rounded card with a thin border. A clickable card (a task card's tap) reacts to a
// click on any part that is not a control of its own, and to Enter or Space while focused;
// it then emits clicked(). Its accessible name is set by its owner (the task's title).
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr);

    // The card's own vertical layout (16 px padding, 8 px spacing).
    QVBoxLayout* contentLayout() const { return layout_; }
    void setClickable(bool clickable);
    bool isClickable() const { return clickable_; }

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QVBoxLayout* layout_;
    bool clickable_ = false;
    bool pressed_ = false;
};

} // namespace velorin
