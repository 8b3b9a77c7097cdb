#pragma once

class QCalendarWidget;

namespace velorin {

// Serves a calendar's grid of days to screen readers so that exactly one object claims the focus:
// the day under the cursor, while the grid has the keyboard. Qt's own grid claims the focus
// beside that day, as does the calendar around it (the grid is its focus proxy), and it names a
// day by its number alone. Here a day cell reads its number and, as its description, its date as
// "YYYY-MM-DD"; Toggle chooses it. The calendar passes the focus it is given on to the grid,
// which tells a reader the day when it gets the keyboard. Call once the calendar is set up.
void makeCalendarAccessible(QCalendarWidget* calendar);

} // namespace velorin
