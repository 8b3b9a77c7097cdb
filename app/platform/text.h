#pragma once

#include <QString>
#include <QStringView>

#include <string_view>

namespace velorin {

// True for the white space that user text is trimmed of: U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF.
bool isTrimSpace(char16_t c) noexcept;

// Removes that white space at both ends; a text of ideographic spaces only becomes empty.
QString trimText(const QString& text);

// Order of texts by UTF-16 code units (a surrogate pair sorts below U+E000..U+FFFF).
inline bool utf16Less(QStringView a, QStringView b) noexcept
{
    return std::u16string_view(a.utf16(), std::size_t(a.size()))
        < std::u16string_view(b.utf16(), std::size_t(b.size()));
}

} // namespace velorin
