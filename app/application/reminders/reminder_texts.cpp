/*
 * Turns a captured failure into a displayable sentence by rethrowing and sorting it by type; the
 * null check comes first because rethrowing null is undefined.
 */
#include "application/reminders/reminder_texts.h"

#include "platform/errors.h"

namespace velorin::reminder_texts {

QString messageFor(std::exception_ptr failure, const QString& fallback)
{
    if (!failure)
        return fallback;
    try {
        std::rethrow_exception(failure);
    } catch (const StateError& error) {
        return error.text();
    } catch (const FormatError& error) {
        return error.text();
    } catch (...) {
        return fallback;
    }
}

} // namespace velorin::reminder_texts
