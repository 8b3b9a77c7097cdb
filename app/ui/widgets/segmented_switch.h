#pragma once

#include "ui/widgets/choice_option.h"

#include <QHash>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QPushButton;

namespace velorin {

// Two or more joined segments of which one is chosen ("全部任务" | "已完成"). Like ChoiceChips,
// setOptions() may run on every rebuild and keeps the chosen key while it is offered (else the
// first option, silently); choosing the chosen segment again does nothing.
class SegmentedSwitch : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedSwitch(QWidget* parent = nullptr);

    void setOptions(const QList<ChoiceOption>& options);
    QList<ChoiceOption> options() const { return options_; }
    void setCurrentKey(const QString& key);
    QString currentKey() const { return current_; }
    QPushButton* segment(const QString& key) const { return segments_.value(key); }
    // Segments share the whole width instead of keeping their natural width.
    void setExpanding(bool expanding);

Q_SIGNALS:
    void chosen(const QString& key);

private:
    void showCurrent();

    QHBoxLayout* row_;
    QButtonGroup* group_;
    QList<ChoiceOption> options_;
    QHash<QString, QPushButton*> segments_;
    QString current_;
    bool expanding_ = false;
};

} // namespace velorin
