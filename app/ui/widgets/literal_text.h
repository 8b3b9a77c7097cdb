#pragma once

#include <QString>

class QAbstractButton;

namespace velorin {

// Qt reads '&' in a button's text as a mnemonic: it hides the '&', underlines the next letter and
// grabs Alt+letter. Text that a user typed or imported (titles, course names, notes, places) is
// shown and announced as written instead.

// Every '&' doubled, which Qt shows as one and reads as no mnemonic.
QString escapedMnemonics(const QString& text);
// The text as Qt shows a button text: "&&" as '&', a lone '&' left out.
QString shownMnemonicText(const QString& text);
// Puts text on the button as written: no mnemonic, no lost '&', and the text as its accessible
// name.
void setLiteralText(QAbstractButton* button, const QString& text);

} // namespace velorin
