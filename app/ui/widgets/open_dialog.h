#pragma once

#include <QCoroTask>

class QDialog;

namespace velorin {

// Opens the dialog with open() (never exec(): a nested loop inside a coroutine would let the
// caller's owner die under it) and completes with its result code once it has finished, or
// QDialog::Rejected when it was destroyed first. The dialog is deleted (deleteLater) afterwards,
// so read its values in a slot on accepted() or in its own done(). The caller checks that it
// still exists after the co_await.
QCoro::Task<int> openDialog(QDialog* dialog);

} // namespace velorin
