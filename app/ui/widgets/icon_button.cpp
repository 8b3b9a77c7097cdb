/*
 * Sets up a flat icon button by running its own setters from the constructor, so later changes
 * take the same path.
 */
#include "ui/widgets/icon_button.h"

#include "ui/widgets/icons.h"

namespace velorin {

IconButton::IconButton(const QString& iconName, const QString& toolTip, QWidget* parent, const QColor& colour)
    : QToolButton(parent)
{
    setProperty("iconButton", true);
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab; a click leaves no focus tint behind on the button.
    setFocusPolicy(Qt::TabFocus);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconPixels(24);
    setIconName(iconName, colour);
    setToolTipText(toolTip);
}

void IconButton::setIconName(const QString& iconName, const QColor& colour)
{
    iconName_ = iconName;
    setIcon(icons::icon(iconName, colour));
}

void IconButton::setToolTipText(const QString& toolTip)
{
    setToolTip(toolTip);
    setAccessibleName(toolTip);
}

// The fixed size leaves 8 pixels around the icon on each side: 24 gives a button of 40 by 40.
void IconButton::setIconPixels(int pixels)
{
    setIconSize(QSize(pixels, pixels));
    setFixedSize(pixels + 16, pixels + 16);
}

} // namespace velorin
