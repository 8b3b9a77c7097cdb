#pragma once

#include <QFrame>
#include <QPointer>
#include <QVBoxLayout>

namespace velorin {

// A white rounded card with a thin border. A clickable card (a task card's tap) reacts to a
// click on any part that is not a control of its own, to Enter or Space while focused and to a
// screen reader's Press action; it then emits clicked(). To the accessibility tree a clickable
// card is a button whose name reads the accessible name its owner sets (the title; without one,
// the card's first text) followed by its state, when the owner gives one.
//
// When a control of the card that has the focus is disabled (while a change it started is
// saved), the card holds the focus instead of Qt handing it to whatever comes next on the page,
// and gives it back to the control once that is enabled again.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr);

    // The card's own vertical layout (16 px padding, 8 px spacing).
    QVBoxLayout* contentLayout() const { return layout_; }
    void setClickable(bool clickable);
    bool isClickable() const { return clickable_; }

    // A short state read after the card's name ("已完成", "已取消"); empty for none.
    void setAccessibleState(const QString& state);
    QString accessibleState() const { return state_; }
    // The whole name a screen reader reads: the name, then the state.
    QString spokenName() const;

    // What a click does: emits clicked() while the card is clickable and enabled.
    void click();

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVBoxLayout* layout_;
    // The control whose focus the card holds while it is disabled.
    QPointer<QWidget> lent_;
    QString state_;
    bool clickable_ = false;
    bool pressed_ = false;
};

} // namespace velorin
