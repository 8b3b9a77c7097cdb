#pragma once

#include "ui/widgets/choice_buttons.h"

class QHBoxLayout;
class QPushButton;

namespace velorin {

// Two or more joined segments of which one is chosen ("全部任务" | "已完成"). Like ChoiceChips,
// setOptions() may run on every rebuild and keeps the chosen key while it is offered (else the
// first option, silently); choosing the chosen segment again does nothing.
class SegmentedSwitch : public ChoiceButtons {
    Q_OBJECT
public:
    explicit SegmentedSwitch(QWidget* parent = nullptr);

    void setOptions(const QList<ChoiceOption>& options);
    QPushButton* segment(const QString& key) const;
    // Segments share the whole width instead of keeping their natural width.
    void setExpanding(bool expanding);

private:
    QHBoxLayout* row_;
    bool expanding_ = false;
};

} // namespace velorin
