#pragma once

#include "ui/look/theme.h"

#include <QToolButton>

namespace velorin {

// An icon-only button: round, transparent, with its tooltip as accessible name (so screen
// readers and tests find it by what the tooltip says). Disabled, it draws the icon muted.
class IconButton : public QToolButton {
    Q_OBJECT
public:
    IconButton(const QString& iconName, const QString& toolTip, QWidget* parent = nullptr,
               const QColor& colour = theme::kOnSurfaceVariant);

    void setIconName(const QString& iconName, const QColor& colour = theme::kOnSurfaceVariant);
    QString iconName() const { return iconName_; }
    // Sets tooltip and accessible name together.
    void setToolTipText(const QString& toolTip);
    // The drawn icon in logical pixels (24 by default).
    void setIconPixels(int pixels);

private:
    QString iconName_;
};

} // namespace velorin
