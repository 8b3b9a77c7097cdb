#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace velorin::host {

// What a window's size counts: its whole frame, title bar included, or its client area alone.
enum class WindowSizing { Frame, Client };

// Sizes a top-level window to size (counted as sizing says) within the available area of its
// screen (one pixel inside its edges at a fractional scale, where Qt knows the frame only rounded),
// never below the window's minimum size, and centres it there, over centreOn when one is given. A window manager reports the decoration it adds only after the first show: the first
// time it does, the window is sized and centred again, once, with the decoration taken into
// account; after that the window is the user's.
void fitWindow(QWidget* window, QSize size, WindowSizing sizing, QRect centreOn = {});

// The client size fitWindow() gives: size counted as sizing says, the frame bounded by available,
// the decoration taken off (Frame) or kept out of the bound (Client), never below minimum.
QSize fittedClientSize(QSize size, WindowSizing sizing, QSize decoration, QSize available, QSize minimum);

} // namespace velorin::host
