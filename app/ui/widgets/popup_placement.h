#pragma once

#include <optional>

class QPoint;
class QDialog;
class QWidget;

namespace velorin {

// Helpers for the kit's dialogs and pickers, which are sized and placed by the window they
// belong to so that they fit a 390 px window as well as a full screen.

// Makes the dialog a light-dismiss dialog window (questions, pickers, menus): a frameless
// Qt::Dialog with a visible edge, which, unlike a popup window, screen readers find among the
// application's windows. While it is shown, a transparent cover over its parent's window takes
// every click there: a click outside closes it as no (and does not reach the page below), as
// does Escape; the keyboard stays in the dialog. openDialog() shows it without window
// modality, since a blocked window never sees the click that answers it. Shown, the dialog asks
// for the keyboard (only while the planner has it), and Return on a focused button presses it.
void makePopup(QDialog* dialog);
// Where a picker opens. A Wayland compositor places every new window itself, so that a window
// placed below its field lands elsewhere: there a picker lies inside the window of its field, as a
// sub-window of that window that keeps Tab to its own controls and is a dialog to screen readers.
enum class PickerHost { OwnWindow, InsideWindow };
// InsideWindow on Wayland, OwnWindow elsewhere; tests may choose (none: the platform's again).
PickerHost pickerHost();
void setPickerHostForTesting(std::optional<PickerHost> host);
// makePopup() for a date or time picker, inside its field's window where pickerHost() says so.
void makePicker(QDialog* dialog);
// Whether makePicker() put the dialog inside its field's window.
bool isInsideWindow(const QWidget* dialog);
// Return and Enter on a focused button of the dialog press it, whatever its default button: a
// push button, or an icon button that toggles nothing. openDialog() and makePopup() do this for
// every dialog.
void pressFocusedButtonOnReturn(QDialog* dialog);
// Whether makePopup() made the dialog so.
bool isPopup(const QDialog* dialog);
// The application window a dialog belongs to: its parent's window, or the window under that
// one when the parent is itself a dialog (a question over an editor). Null without a parent.
QWidget* ownerWindow(const QWidget* dialog);
// The preferred width, or less when the owner's window (or screen) is narrower.
int fittedWidth(const QWidget* dialog, int preferred);
// The preferred height, or less when the owner's window (or screen) is lower.
int fittedHeight(const QWidget* dialog, int preferred);
// Centres the dialog over its owner's window.
void centreOnWindow(QWidget* dialog);
// Places the popup below the anchor (above it when there is no room below), inside the window.
void placeBelow(QWidget* popup, const QWidget* anchor);
// Places the popup with its corner at a point of the screen (above it when there is no room
// below), inside the window.
void placeAt(QWidget* popup, const QPoint& global);

} // namespace velorin
