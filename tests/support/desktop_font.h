#pragma once

#include "ui/look/theme.h"

#include <QApplication>
#include <QFont>

#include <optional>

namespace velorin::test {

// The theme at a desktop font, as if the platform theme gave that font; restoreDesktopFont()
// gives the platform's own again (a test's TearDown).
inline void useDesktopFont(const QFont& font)
{
    theme::setDesktopFontForTesting(font);
    theme::apply(*qApp);
}

inline void useDesktopFont(double points)
{
    QFont desktop(QStringLiteral("Sans Serif"));
    desktop.setPointSizeF(points);
    useDesktopFont(desktop);
}

inline void restoreDesktopFont()
{
    theme::setDesktopFontForTesting(std::nullopt);
    theme::apply(*qApp);
}

} // namespace velorin::test
