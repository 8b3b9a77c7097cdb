#pragma once

#include <QList>
#include <QString>

namespace velorin {

// Finds web addresses in plain text: a word boundary (ASCII word characters), then "http://",
// "https://" or "www." (any letter case), then characters up to white space, "<", ">", quotes or
// Chinese punctuation. Trailing ".,!?;:" and unbalanced closing brackets go back to the text;
// "www." addresses link to "https://" + the text; only http and https addresses with a host
// become links. Pure: the same text always gives the same pieces.
class WebUrlLinkifier {
public:
    struct Piece {
        QString text;
        // The link target; empty for a text piece.
        QString target;

        bool isLink() const { return !target.isEmpty(); }
        bool operator==(const Piece&) const = default;
    };

    // The text as text and link pieces in order (an empty text gives no piece).
    static QList<Piece> parse(const QString& text);
};

} // namespace velorin
