#pragma once

namespace velorin {

// Serves every scroll area to screen readers through an interface that answers a request for a
// child that is no longer there with nothing. Qt 6.4's own reads past the end of its child list
// then, and AT-SPI hands over a reader's index unchecked: a reader that counted a scroll bar that
// has since been hidden (a page grew shorter, a section was switched) crashed the program.
// Installed once by the program's entry, before its first window.
void installAccessibleScrollAreas();

} // namespace velorin
