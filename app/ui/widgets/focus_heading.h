#pragma once

class QLabel;

namespace velorin {

// Lets a heading (a page's title, a list's title) take the focus when its page or list has no
// control left to give it to, so that a screen reader tells where the student is: from then on it
// reads as a heading named by its text, and while it holds the focus it shows the theme's focus
// ring. It is a Tab stop only while nothing else on its page takes the focus; with controls there,
// Tab goes through them (screen readers reach headings by their own commands). Called again, it
// changes nothing.
void makeFocusableHeading(QLabel* label);

} // namespace velorin
