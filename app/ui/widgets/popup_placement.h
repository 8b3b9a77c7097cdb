#pragma once

class QDialog;
class QWidget;

namespace velorin {

// Helpers for the kit's dialogs and pickers, which are sized and placed by the window they
// belong to so that they fit a 390 px window as well as a full screen.

// Turns the dialog into a popup: it closes (answering no) on a click outside or Escape, and
// that click does not reach the page below.
void makePopup(QDialog* dialog);
// The preferred width, or less when the owner's window (or screen) is narrower.
int fittedWidth(const QWidget* dialog, int preferred);
// The preferred height, or less when the owner's window (or screen) is lower.
int fittedHeight(const QWidget* dialog, int preferred);
// Centres the dialog over its owner's window.
void centreOnWindow(QWidget* dialog);
// Places the popup below the anchor (above it when there is no room below), inside the window.
void placeBelow(QWidget* popup, const QWidget* anchor);

} // namespace velorin
