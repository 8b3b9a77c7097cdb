#pragma once

class QLayout;

namespace velorin {

// Empties a layout for a rebuild: its widgets, also those of nested layouts, are hidden at once
// and deleted later (one of them may be sending the signal that started the rebuild).
void clearLayout(QLayout* layout);

} // namespace velorin
