#pragma once

#include <QList>
#include <QWidget>

class QBoxLayout;
class QLayout;
class QLayoutItem;

namespace velorin {

// A row of widgets and layouts that stands them one below the other while it is narrower than
// they need side by side (a narrow window at a large desktop font), so that nothing is cut or
// pushes the page wider than its window, and lines them up again when there is room: a header's
// title with its actions, a row of counters. Side by side it is an ordinary horizontal box
// layout with the stretches, alignments and spacing given, so a row that fits looks the same as
// one built without it.
class StackingRow : public QWidget {
    Q_OBJECT
public:
    // What an item needs side by side: its least width (a tile that may shrink) or its natural
    // width (a title that should be read on one line before the actions go below it). Side by
    // side a natural widget keeps that width (the row sets its minimum width, which is the row's
    // to set), and the items beside it share the rest.
    enum class Need { Least, Natural };

    explicit StackingRow(QWidget* parent = nullptr);

    // stacked: the alignment when stacked (none: the row's whole width).
    void addWidget(QWidget* widget, int stretch = 0, Qt::Alignment alignment = {}, Need need = Need::Least,
                   Qt::Alignment stacked = {});
    void addLayout(QLayout* layout, int stretch = 0, Need need = Need::Least, Qt::Alignment stacked = {});
    void setSpacing(int sideBySide, int stacked);
    void setContentsMargins(int left, int top, int right, int bottom);

    bool stacked() const { return stacked_; }
    // The width the items need side by side, margins included.
    int rowWidth() const;

    // Side by side, the row's; stacked, as wide as the row would be and as tall as the stack.
    QSize sizeHint() const override;
    // The widest item: the row never holds its page wider than that, and stacks below its row width.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Item {
        QLayoutItem* item;
        Qt::Alignment alignment;
        Qt::Alignment stacked;
        Need need;
    };
    void setStacked(bool stacked);
    int naturalWidth(const Item& entry) const;
    void holdNaturalWidths();

    QBoxLayout* box_;
    QList<Item> items_;
    int rowSpacing_ = 0;
    int stackedSpacing_ = 0;
    bool stacked_ = false;
};

} // namespace velorin
