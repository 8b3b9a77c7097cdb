/*
 * Trims a fixed set of white space from both ends of a text, judging one UTF-16 code unit at a
 * time.
 */
#include "platform/text.h"

namespace velorin {

bool isTrimSpace(char16_t c) noexcept
{
    if (c >= 0x0009 && c <= 0x000D)
        return true;
    if (c >= 0x2000 && c <= 0x200A)
        return true;
    switch (c) {
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return false;
    }
}

QString trimText(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimSpace(text.at(begin).unicode()))
        ++begin;
    // Stops at begin: for two spaces both are 2 here, and the result is empty.
    while (end > begin && isTrimSpace(text.at(end - 1).unicode()))
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

} // namespace velorin
