#pragma once

#include "ui/widgets/list_focus.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace velorin {

// A column of rows that stays quick with thousands of them. It holds the keys of the whole list
// but builds widgets only for the rows in and near the visible part of the enclosing scroll area;
// a key keeps its widget across updates (so focus and hover stay), and widgets that scroll out of
// view are reused for other rows of the same kind. Row heights are measured on built rows and
// estimated for the others, so the column has its full height and the page around it scrolls as a
// whole. Outside a scroll area every row is built and laid out as in a column layout. Tab and
// Shift+Tab go through the rows in list order: leaving a row builds the next row's widget
// (scrolling to it) before handing it the focus. When the row that has the focus leaves the list,
// the focus goes to the next row, the one before at the end, or the list's heading once the list
// is empty, as in every list that rebuilds under the focus (ListFocus).
//
// A list derives from it: it keeps its rows' data in list order and says how a row is made and
// shown.
class LazyColumn : public QWidget {
    Q_OBJECT
public:
    explicit LazyColumn(int spacing, QWidget* parent = nullptr);
    ~LazyColumn() override;

    int count() const { return int(keys_.size()); }
    int spacing() const { return spacing_; }
    // The widget built for the row of key, none while the row is out of view.
    QWidget* built(const QString& key) const { return live_.value(key); }
    // Built widgets in list order.
    QList<QWidget*> builtRows() const;
    // Scrolls the enclosing scroll area to the row of key and answers its widget (none when the
    // key is not listed).
    QWidget* reveal(const QString& key);
    // The list's heading, which takes the focus when the last row that had it goes.
    void setHeading(QLabel* heading);
    // Or another widget to take it then (the page's entry focus); a label becomes a focusable
    // heading. None leaves it to Qt.
    void setFocusWhenEmpty(std::function<QWidget*()> target);
    // For a list a page opens with (at its top): its first rows (as many as the overscan holds,
    // by estimate) are built as soon as it has its keys, before it is first laid out, so that the
    // focus entering the page finds the first row. Off by default: a list further down its page
    // builds only what comes into view.
    void setBuildsFirstRowsEarly(bool early) { buildsEarly_ = early; }
    // For a list with more of the page below it: rows above the visible part that are measured
    // for the first time (taller or shorter than estimated) scroll the page by as much, so that
    // what is in view stays where it is. Off by default: a list at the end of the page lets the
    // rows in view move, as any list does.
    void setKeepsViewInPlace(bool keep) { keepsView_ = keep; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    // Lists the rows by their keys, in order, once the derived list holds their data; rows whose
    // key stays keep their widget and are shown anew.
    void setKeys(const QStringList& keys);
    const QStringList& keys() const { return keys_; }

    // A new widget for the row (its parent is the column).
    virtual QWidget* makeRow(int row) = 0;
    // Shows the row on a widget: its own after an update, or one another row of its kind left.
    virtual void showRow(QWidget* widget, int row) = 0;
    // Rows of one kind can take each other's widgets.
    virtual int rowKind(int) const { return 0; }
    // Rows that can take the focus from a row that leaves (not a heading between them).
    virtual bool rowTakesFocus(int) const { return true; }

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // The keys of the rows that can take the focus, in order.
    QStringList focusKeys() const;
    void attachScrollArea();
    void followSizing();
    bool pageSettled() const;
    void placeRows();
    void buildFirstRows();
    // Builds, measures and places the rows in and near view; answers by how much the rows above
    // the visible part changed height.
    int placeRowsInView();
    void keepView(int shift);
    void computeOffsets();
    int totalHeight() const;
    // The part of the list in view, widened by margin above and below.
    QRect visibleBand(int margin) const;
    int rowAt(int y) const;
    QWidget* acquire(int row);
    void retire(QWidget* widget);
    int measure(QWidget* widget, int width) const;
    int estimate() const;

    int spacing_;
    QStringList keys_;
    // The keys of the rows that can take the focus, as of the last update.
    QStringList focusable_;
    QHash<QString, int> rows_;
    QVector<int> heights_;
    // offsets_[i] is the top of row i; the last entry is the bottom of the list.
    QVector<int> offsets_;
    bool offsetsDirty_ = true;
    // Last measured height of each row, kept across updates as the next estimate.
    QHash<QString, int> known_;
    qint64 knownSum_ = 0;
    QHash<QString, QWidget*> live_;
    // The key and kind each built widget shows.
    QHash<QWidget*, QString> keyOf_;
    QHash<QWidget*, int> kindOf_;
    QList<QWidget*> spare_;
    QPointer<QScrollArea> area_;
    // The layout of the rows while the list is on its own.
    QVBoxLayout* column_ = nullptr;
    QPointer<QLabel> heading_;
    // Passes the focus on when the row that has it leaves the list.
    ListFocus focus_;
    int shownHeight_ = 0;
    // Scrolling still owed to rows above the visible part, until the page has grown.
    int pendingShift_ = 0;
    bool keepsView_ = false;
    bool buildsEarly_ = false;
    // The rows have been placed once in a shown column of known width.
    bool placed_ = false;
    bool placing_ = false;
};

} // namespace velorin
