#pragma once

#include <QCheckBox>

namespace velorin {

// An on/off switch: a check box drawn as a track with a sliding thumb, so it keeps the check
// box's keyboard handling and reads to a screen reader as a checkable control with its name.
class ToggleSwitch : public QCheckBox {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

} // namespace velorin
