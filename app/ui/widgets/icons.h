#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace velorin::icons {

// The Material Symbols of assets/icons/, by file name without ".svg": "light_mode", "checklist",
// "school", "menu_book", "star_shine" (the sparkle), "add", "search", "close", "chevron_left",
// "chevron_right", "arrow_back", "more_vert", "eco", "lock", "calendar_today", "schedule",
// "delete", "edit", "check", "check_circle", "check_circle-fill", "radio_button_unchecked",
// "warning", "info", "filter_list", "keyboard_arrow_down" (expand more), "keyboard_arrow_up"
// (expand less), "event", "event_busy" (a crossed-out calendar), "tune", "flag", "refresh", "undo", "sync", "cloud", "cloud_off". Icons are drawn from the SVG at the size asked for,
// so they stay sharp at any device pixel ratio. A screen that needs another symbol copies its SVG
// from the same package into assets/icons/ and lists it in icons.qrc.

// Resource path of an icon (":/velorin/icons/<name>.svg").
QString path(const QString& name);
bool exists(const QString& name);
QStringList names();

// The icon in one colour (a theme colour); its disabled form uses the disabled content colour.
// An unknown name gives a null icon.
QIcon icon(const QString& name, const QColor& colour);
// The icon drawn at size × size logical pixels for the given device pixel ratio.
QPixmap pixmap(const QString& name, int size, const QColor& colour, qreal devicePixelRatio = 1.0);

} // namespace velorin::icons
