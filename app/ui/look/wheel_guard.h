#pragma once

class QWidget;

namespace velorin {

// Fields whose value the mouse wheel changes (drop-downs, spin boxes, date and time edits,
// sliders) change with it only while they have the keyboard focus, as in other desktop programs:
// over an unfocused one the wheel scrolls the form or page around it and leaves the value alone,
// and the wheel never gives such a field the focus. A click or Tab gives it the focus, and then
// the wheel changes it as before.
//
// The planner's style calls it for every widget it polishes, so every such field of every screen
// follows the rule; other widgets are left as they are.
void guardWheel(QWidget* widget);

// Whether the widget is one of those fields (a scroll bar is not).
bool changesOnWheel(const QWidget* widget);

} // namespace velorin
