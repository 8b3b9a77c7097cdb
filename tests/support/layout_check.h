#pragma once

#include <QStringList>

class QWidget;

namespace velorin::test {

// The shown controls of a window (buttons, fields, drop-downs, sliders, labels with text) that a
// person cannot see whole where they stand: past the window's edges, or cut by a widget that
// holds them, as lines naming each ("objectName (class) at x,y w×h, cut to …"). A scroll area
// lets its content pass its viewport in the directions it scrolls (sideways only when its
// horizontal bar is not always off, or its key is in allowedSideways; a page's column, which
// scrolls sideways only as a last resort, never). Widgets of other windows are not looked at.
QStringList controlsOutOfSight(const QWidget& window, const QStringList& allowedSideways = {});

// The shown buttons and labels of a window whose text does not fit them: a button smaller than
// its text asks for, a label lower than its lines at its width.
QStringList clippedTexts(const QWidget& window);

} // namespace velorin::test
