#pragma once

class QLabel;

namespace velorin {

// Lets a heading (a page's title, a list's title) take the focus when its page or list has no
// control left to give it to, so that a screen reader tells where the student is: from then on
// it is a Tab stop and reads as a heading named by its text. Called again, it changes nothing.
void makeFocusableHeading(QLabel* label);

} // namespace velorin
