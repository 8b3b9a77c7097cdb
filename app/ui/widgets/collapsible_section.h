#pragma once

#include <QVBoxLayout>
#include <QWidget>

#include <functional>

class QToolButton;

namespace velorin {

// A titled section whose content folds away under its header. The header is a checkable button
// (checked while open) with a chevron; the open state is view state the screen keeps across
// rebuilds (the section keeps it as long as the screen keeps the section).
//
// Keys: "section-header" (inside the section), "section-content".
class CollapsibleSection : public QWidget {
    Q_OBJECT
public:
    explicit CollapsibleSection(const QString& title, bool expanded = false, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    void setExpanded(bool expanded);
    bool isExpanded() const { return expanded_; }

    QVBoxLayout* contentLayout() const { return content_; }
    QWidget* contentWidget() const { return contentWidget_; }
    // Fills the content when the section first opens (at once when it is open), so that a folded
    // section costs no more than its header until someone opens it.
    void setContentBuilder(std::function<void()> build);
    QToolButton* header() const { return header_; }

Q_SIGNALS:
    // The user opened or closed the section: a click, the keyboard, the accessibility Toggle
    // action or the header's setChecked() (not emitted by setExpanded).
    void toggled(bool expanded);

private:
    void showState();

    QToolButton* header_;
    QWidget* contentWidget_;
    QVBoxLayout* content_;
    bool expanded_;
    bool showing_ = false;
    std::function<void()> build_;
};

} // namespace velorin
