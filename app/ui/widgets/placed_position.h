#pragma once

class QWidget;

namespace velorin {

// Keeps the screen position Qt reports for a frameless window (its own and, through
// mapToGlobal, every control's in it, as screen readers and magnifiers read them) where the
// window was placed when it was shown.
//
// The kit places its light-dismiss dialogs in their show event, after Qt has made the native
// window and just before it is mapped. A reparenting window manager puts the new window into a
// frame it has not placed yet; when Qt then reads the move, it asks the X server where the window
// is and is told the frame's first place (0,0). The manager moves the frame where the dialog asked
// and reports nothing, as the window itself ends where it asked to be, so Qt kept 0,0 until the
// next move. Once the shown window is first exposed, after every such report, a position that
// differs from the placed one is set again.
void holdPlacedPosition(QWidget* window);

} // namespace velorin
