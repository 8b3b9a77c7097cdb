#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace velorin::test {

// Long user texts the layout tests put into titles: 120 characters, the longest a title takes.
// One is Chinese (which breaks between any two characters), the other one Latin word with no
// space in it, which a word-wrapping label cannot break on its own.
QString longChineseTitle();
QString longLatinTitle();

// The shown widgets of a window that reach past its left or right edge, as lines naming each
// one ("objectName (class) from x to x"), so a failing test says what is too wide. A widget
// inside a scroll area that scrolls sideways on purpose (its horizontal bar is not always off,
// or its key is in allowedSideways) is judged by that area's viewport instead of its own width;
// a page's column ("page-scroll"), which scrolls sideways only as a last resort, is not.
// Widgets of other windows (dialogs, pop-ups) are not looked at.
QStringList widgetsPastWindowEdge(const QWidget& window, const QStringList& allowedSideways = {});

// Whether the named child is shown and lies wholly inside the window's width: what a person
// needs to reach a key control without scrolling sideways.
bool shownInsideWidth(const QWidget& window, const QString& key);

} // namespace velorin::test
