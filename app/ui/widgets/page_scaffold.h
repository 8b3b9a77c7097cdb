#pragma once

#include <QVBoxLayout>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace velorin {

class IconButton;
class PageCanvas;
class SnackBarHost;
class TimerSource;

// The frame of a page: a title bar with a back button, the controller's message line in the
// error colour, and one vertically scrolling column, top-centred and at most 900 px wide (or the
// width the page documents), with side margins of 20 px in narrow and 40 px in wide windows
// (from 760 px). A snack bar host lies over the page. The main window grows with a row of the
// column that truly cannot fit (leastWidth); where the page is held narrower still (by the screen,
// or by the home sidebar beside it), the column scrolls sideways.
//
// The page builds its content into contentLayout() once and changes it on rebuilds; the
// scaffold keeps the scroll position because the column is never replaced.
//
// Keys: "page-title-bar", "page-back" (tooltip "返回"), "page-title", "page-message",
// "page-scroll", "page-column", and the snack bar's keys.
class PageScaffold : public QWidget {
    Q_OBJECT
public:
    explicit PageScaffold(const QString& title = QString(), QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    // The back button asks the enclosing PageStack to go back (requestBack), so its guard
    // applies. Hidden for the first page of a stack.
    void setBackVisible(bool visible);
    // A page that draws its own heading (such as the home screen) hides the whole bar.
    void setTitleBarVisible(bool visible);
    // Widgets at the right end of the title bar (icon buttons, menus).
    void addTitleAction(QWidget* action);

    // The widest the column grows (900 by default; 1,080 for the home and review pages, ...).
    void setMaxContentWidth(int width);
    int maxContentWidth() const { return maxWidth_; }
    // True while the page is at least 760 px wide; widthClassChanged tells when that flips.
    bool isWide() const { return wide_; }
    // Side margins of a wide or narrow window whatever the page's own width: a page beside the
    // home sidebar is narrower than 760 px in a wide window. None lets the page's width decide.
    void setWideMargins(std::optional<bool> wide);

    // Where the focus goes when the page is entered: the first control of the column (a field, a
    // button, a card), else the title, made a focusable heading, so that exactly one named object
    // has the focus and a screen reader says which page this is.
    QWidget* entryFocus();

    // The controller's current message; empty hides the line. Always plain text.
    void setMessage(const QString& message);
    void setMessage(const std::optional<QString>& message) { setMessage(message.value_or(QString())); }
    QString message() const;

    // Shows a one-sentence confirmation for about 4 seconds.
    void showSnack(const QString& sentence);
    SnackBarHost* snackBar() const { return snack_; }
    // Timers of the snack bar (tests pass a manual source).
    void setTimerSource(TimerSource& timers);

    // The column: add the page's content here (it ends in a stretch, so items stay at the top).
    QVBoxLayout* contentLayout() const { return content_; }
    QWidget* column() const { return column_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The least width of a window that has the page to itself: its column's least width with the
    // side margin and the vertical bar. A window narrower than that scrolls the page sideways.
    int leastWidth() const;
    // Convenience for contentLayout()->addWidget().
    void addWidget(QWidget* widget, int stretch = 0, Qt::Alignment alignment = {});

Q_SIGNALS:
    void widthClassChanged(bool wide);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateMargins();

    QWidget* titleBar_;
    IconButton* back_;
    QLabel* title_;
    QHBoxLayout* titleActions_;
    QWidget* messageRow_;
    QLabel* message_;
    QScrollArea* scroll_;
    QHBoxLayout* centring_;
    PageCanvas* canvas_;
    QWidget* column_;
    QVBoxLayout* content_;
    QHBoxLayout* messageCentring_;
    SnackBarHost* snack_;
    int maxWidth_;
    bool wide_ = false;
    std::optional<bool> wideMargins_;
};

// Where the focus goes when a page (a pushed page, a section of the home page) is entered: the
// control the page forwards its focus to, else the entry focus of its scaffold (its own, or the one
// it wraps), else its first control, else the page itself.
QWidget* pageEntryFocus(QWidget* page);

} // namespace velorin
