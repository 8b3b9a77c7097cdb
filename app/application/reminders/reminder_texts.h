#pragma once

#include <QString>

#include <exception>

namespace velorin::reminder_texts {

// The sentence shown for a failure: the text of a state or format error, else the fallback.
// Errors of other kinds can hold anything and are never shown as they are; no failure at all
// gives the fallback.
QString messageFor(std::exception_ptr failure, const QString& fallback);

} // namespace velorin::reminder_texts
