#pragma once

#include <QCoroTask>

class QDialog;
class QWidget;

namespace velorin {

// Opens the dialog with open() (never exec(): a nested loop inside a coroutine would let the
// caller's owner die under it) and completes with its result code once it has finished, or
// QDialog::Rejected when it was destroyed first. The dialog is deleted (deleteLater) afterwards,
// so read its values in a slot on accepted() or in its own done(). The caller checks that it
// still exists after the co_await.
//
// A light-dismiss dialog (makePopup) is shown without window modality, so that the click
// outside it reaches its cover. Every dialog gets the keyboard focus on its first control
// unless it chose one itself, and closes (as rejected) when its owner, the page that asked,
// goes out of sight for good or away: a section switch, a space switch, a locked workspace.
// The owner is the dialog's parent widget unless given (a dialog parented to the window for
// its place, asked by a page).
//
// In every dialog Return and Enter press the focused button (pressFocusedButtonOnReturn). When
// the dialog closes, saved or cancelled, the control of the window below that had the focus when
// it opened has it again (once enabled, should its controller still be busy), or, when a rebuild
// took that control away, the entry focus of its page.
QCoro::Task<int> openDialog(QDialog* dialog, QWidget* owner = nullptr);

// Focuses the first control of the window in its focus chain that a Tab would reach (a
// scrolling area is passed over), or nothing when it has none. Answers the focused control.
QWidget* focusFirstControl(QWidget* window);

} // namespace velorin
