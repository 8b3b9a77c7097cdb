/*
 * Converts between text as written and the doubled '&' form that Qt buttons need, and applies that
 * form to a button.
 */
#include "ui/widgets/literal_text.h"

#include <QAbstractButton>

namespace velorin {

QString escapedMnemonics(const QString& text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString shownMnemonicText(const QString& text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    QString shown;
    shown.reserve(text.size());
    // Pairs are taken from the left: "A&&&B" gives "A&B", since the third '&' stands alone and is
    // dropped.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&')) {
            shown += text.at(i);
        } else if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
            shown += QLatin1Char('&');
            ++i;
        }
    }
    return shown;
}

void setLiteralText(QAbstractButton* button, const QString& text)
{
    button->setText(escapedMnemonics(text));
    button->setAccessibleName(text);
}

} // namespace velorin
