#pragma once

class QLayout;
class QWidget;

namespace velorin {

// Empties a layout for a rebuild: its widgets, also those of nested layouts, are hidden at once
// and deleted later (one of them may be sending the signal that started the rebuild).
void clearLayout(QLayout* layout);

// Takes one shown widget away the same way: hidden at once, deleted when the event loop is back,
// so that neither its own handler still on the stack nor a request a screen reader queued for it
// finds it freed.
void discardWidget(QWidget* widget);

} // namespace velorin
