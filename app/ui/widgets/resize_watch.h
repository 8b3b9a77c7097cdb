#pragma once

#include <functional>

class QWidget;

namespace velorin {

// Calls handler with the widget's new width whenever the widget is resized, for as long as the
// widget lives: a row that arranges its parts by the room it is given.
void onWidthChange(QWidget* widget, std::function<void(int width)> handler);

} // namespace velorin
