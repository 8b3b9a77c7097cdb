#pragma once

class QScrollArea;
class QWidget;

namespace velorin {

// How a block is brought into the view of a scroll area.
struct RevealOptions {
    // Where the block's top ends, as a fraction of the viewport's height from its top.
    double alignment = 0.1;
    // Length of the scroll animation; 0 jumps at once.
    int durationMs = 180;
    // Leaves the scroll position alone when the whole block is already in view.
    bool onlyWhenHidden = false;
};

// Scrolls area so that target (a widget inside it) stands where the options say, clamped to the
// scroll range. A reveal still running on the same area is replaced. The running animation is a
// child of the area's vertical scroll bar named "scroll-reveal".
void revealInScrollArea(QScrollArea* area, QWidget* target, RevealOptions options = {});

// Keeps the control that has the focus inside area in view when the window is resized: the page
// flows anew around it (a narrow window stacks what stood side by side), and a keyboard user
// would otherwise go on somewhere out of sight.
void keepFocusInView(QScrollArea* area);

} // namespace velorin
