#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace velorin {

// What an empty list shows: an icon, a headline, a line of explanation and, when the owner asks
// for one, a button (such as "添加任务"). Centred in its width.
//
// Keys (inside): "empty-icon", "empty-headline", "empty-explanation", "empty-action".
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(const QString& iconName, const QString& headline, const QString& explanation = QString(),
               QWidget* parent = nullptr);

    // Changes the texts on a rebuild without making a new widget.
    void setContent(const QString& iconName, const QString& headline, const QString& explanation);
    QString headline() const;
    QString explanation() const;

    // Shows the button with this text (empty hides it); its clicks arrive as actionClicked().
    QPushButton* setAction(const QString& text);
    QPushButton* actionButton() const { return action_; }

Q_SIGNALS:
    void actionClicked();

private:
    QLabel* icon_;
    QLabel* headline_;
    QLabel* explanation_;
    QPushButton* action_;
};

} // namespace velorin
