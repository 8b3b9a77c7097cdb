#pragma once

#include <QLineEdit>

class QLabel;

namespace velorin {

class IconButton;

// A search line with a search icon at the left and a clear button at the right that shows only
// while the field holds text. Clearing empties the field (textChanged fires) and keeps the focus
// in it. The clear button's tooltip (its accessible name too) is settable, "清除" by default.
//
// Keys: "search-clear" (the clear button, inside the field).
class SearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchField(QWidget* parent = nullptr);

    // The hint shown while empty ("搜索任务或备注"), also the field's accessible name, since a
    // search field has no label of its own.
    void setHint(const QString& hint);
    void setClearToolTip(const QString& toolTip);
    IconButton* clearButton() const { return clear_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QLabel* icon_;
    IconButton* clear_;
};

} // namespace velorin
