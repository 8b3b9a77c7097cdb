#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QLabel;

namespace velorin {

// The five sections of the home screen, in their documented order.
struct HomeSection {
    int index;
    // Part of the entries' object names ("sidebar-" / "bottom-" + key).
    const char* key;
    QString label;
    QString iconName;
};
const QList<HomeSection>& homeSections();

// One section entry: a row of icon and label in the sidebar, or an icon above its label in the
// bottom bar. The selected entry is highlighted and its label bold. Drawn by hand in the theme's
// colours, so that both forms share one look without style-sheet rules of their own. Space and
// Enter choose the focused entry.
class HomeNavButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Form { Row, Destination };

    HomeNavButton(const HomeSection& section, Form form, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The text's measure in the font it was taken with: layouts ask for the hint over and over.
    int measure(const QFont& font) const;

    QString iconName_;
    Form form_;
    bool selected_ = false;
    mutable QFont measuredFont_;
    mutable QString measuredText_;
    mutable int measured_ = -1;
};

// The left column of a wide home screen (224 px, wider only when a large desktop font needs it
// for the product name or an entry): the product name with its leaf, the tagline, "我的空间" with
// the five entries, and at the bottom a small card, the data-space label and where the data is
// kept. When the window is too low for all of it, the card, then the tagline, then the data-space
// lines, then "我的空间" give way, so that the name and the entries are never cut.
class HomeSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 224;

    explicit HomeSidebar(QWidget* parent = nullptr);

    void setSection(int index);
    void setSpaceLabel(const QString& label);
    HomeNavButton* entry(int index) const { return entries_.value(index); }
    // Whether the name and the entries fit a window of that height once all that may give way has.
    bool fitsHeight(int height) const;
    // Holds no window taller: what does not fit gives way, and the home screen shows its bottom
    // bar instead where even the entries do not.
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void navigate(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The height the column needs with the given parts left out.
    int neededHeight(const QList<QWidget*>& left) const;
    // What gives way, first to last.
    QList<QList<QWidget*>> yielding() const;
    QList<QWidget*> allYielding() const;

    QList<HomeNavButton*> entries_;
    QLabel* spaceLabel_;
    QWidget* motto_;
    QWidget* tagline_;
    QWidget* caption_;
    QWidget* local_;
};

// The bottom navigation of a narrow home screen: five destinations side by side.
class HomeBottomBar : public QWidget {
    Q_OBJECT
public:
    explicit HomeBottomBar(QWidget* parent = nullptr);

    void setSection(int index);
    HomeNavButton* entry(int index) const { return entries_.value(index); }

Q_SIGNALS:
    void navigate(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<HomeNavButton*> entries_;
};

} // namespace velorin
