#pragma once

class QPlainTextEdit;

namespace velorin {

// Keeps a multi-line field within limit UTF-16 units while the user types, pastes, drops or
// composes text, as QLineEdit::setMaxLength does for one line: of an insertion that would pass
// the limit only what fits stays, and a surrogate pair is never split. The cut joins the
// insertion's undo step. A limit of 0 lifts it.
void limitPlainText(QPlainTextEdit* field, int limit);

} // namespace velorin
