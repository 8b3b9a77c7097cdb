#pragma once

#include <QAbstractButton>

namespace velorin {

// A tile with an icon, a forward chevron, a count in large type and a label (the home screen's
// counters). It is a button: clicked() opens the details. Disabled, it draws muted and ignores
// clicks. Its accessible name is the label; the owner sets the accessible description it
// documents (for example "今日事项，3 条，查看明细").
class CounterTile : public QAbstractButton {
    Q_OBJECT
public:
    CounterTile(const QString& iconName, const QString& label, QWidget* parent = nullptr);

    void setCount(int count);
    int count() const { return count_; }
    void setLabel(const QString& label);
    QString label() const { return text(); }
    void setIconName(const QString& iconName);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString iconName_;
    int count_ = 0;
};

} // namespace velorin
