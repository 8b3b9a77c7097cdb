#pragma once

#include <QString>

namespace velorin {

// True for the white space that user text is trimmed of: U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF.
bool isTrimSpace(char16_t c) noexcept;

// Removes that white space at both ends; a text of ideographic spaces only becomes empty.
QString trimText(const QString& text);

} // namespace velorin
