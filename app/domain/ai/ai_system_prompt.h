#pragma once

#include <QString>

namespace velorin {

// The fixed system prompt of the own-key exchange: 34 lines joined by line feeds, no line feed
// after the last. It describes the answer forms the parser accepts.
const QString& aiSystemPrompt();

} // namespace velorin
