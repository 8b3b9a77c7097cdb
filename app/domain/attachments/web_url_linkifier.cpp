/*
 * Splits plain text into link and text pieces that together give back the whole input. Each match
 * of the address pattern is trimmed at its end, completed with a scheme if needed and checked with
 * QUrl; whatever fails or is trimmed off becomes part of the next text piece.
 */
#include "domain/attachments/web_url_linkifier.h"

#include <QRegularExpression>
#include <QUrl>

namespace velorin {

namespace {

const QRegularExpression& addressPattern()
{
    // Without Unicode properties \b and \w are ASCII-only, as the rule asks; white space is
    // listed in full because \s would be ASCII-only too.
    static const QRegularExpression pattern(
        QStringLiteral("\\b(?:https?://|www\\.)"
                       "[^\\s\\x{0085}\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
                       "\\x{3000}\\x{FEFF}<>\"'，。！？；：、（）【】《》“”‘’]+"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QChar openerOf(QChar closer)
{
    switch (closer.unicode()) {
    case u')':
        return u'(';
    case u']':
        return u'[';
    case u'}':
        return u'{';
    default:
        return QChar();
    }
}

// Drops trailing punctuation and closing brackets that have no opener inside the address.
QString trimmedCandidate(QString candidate)
{
    static const QString trailing = QStringLiteral(".,!?;:");
    while (!candidate.isEmpty()) {
        const QChar last = candidate.back();
        const QChar opener = openerOf(last);
        const bool unbalanced = !opener.isNull() && candidate.count(last) > candidate.count(opener);
        if (trailing.contains(last) || unbalanced)
            candidate.chop(1);
        else
            break;
    }
    return candidate;
}

} // namespace

QList<WebUrlLinkifier::Piece> WebUrlLinkifier::parse(const QString& text)
{
    QList<Piece> pieces;
    qsizetype position = 0;
    auto matches = addressPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString candidate = trimmedCandidate(match.captured(0));
        if (candidate.isEmpty())
            continue;
        const QString target = candidate.startsWith(QStringLiteral("www."), Qt::CaseInsensitive)
                                   ? QStringLiteral("https://") + candidate
                                   : candidate;
        const QUrl url(target, QUrl::TolerantMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))
            || url.host().isEmpty())
            continue;
        const qsizetype start = match.capturedStart(0);
        if (start > position)
            pieces.append(Piece{text.mid(position, start - position), QString()});
        pieces.append(Piece{candidate, target});
        // Moves past the trimmed candidate, not the full match, so the trimmed characters are
        // still to be output as text.
        position = start + candidate.size();
    }
    if (position < text.size())
        pieces.append(Piece{text.mid(position), QString()});
    return pieces;
}

} // namespace velorin
