#pragma once

#include "ui/widgets/choice_buttons.h"

class QBoxLayout;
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
    // Whether the segments stand one below the other: only while the switch is narrower than
    // them side by side (a narrow window at a large desktop font), so that no label is cut.
    bool stacked() const { return stacked_; }

    // Side by side when there is room; stacked, the widest segment is enough.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void measureRow();
    void setStacked(bool stacked);
    // Gives each segment its look for its place; side by side, the row is measured again when
    // next asked.
    void markSegments();
    int rowWidth() const;

    QBoxLayout* row_;
    bool expanding_ = false;
    bool stacked_ = false;
    // The width of the segments side by side, measured in that look when first asked (a switch
    // that is not shown is not measured); -1 until then.
    mutable int rowWidth_ = -1;
    bool measuring_ = false;
};

} // namespace velorin
