/*
 * Maps an exception to a fixed type name, so that its text stays out of the logs.
 */
#include "platform/errors.h"

#include "platform/sqlite.h"

namespace velorin {

const char* errorTypeName(const std::exception& error) noexcept
{
    // The virtual typeName() lets a StateError answer with its own name; ArgumentError has no such
    // method and is matched by type below.
    if (auto* own = dynamic_cast<const VelorinError*>(&error))
        return own->typeName();
    if (dynamic_cast<const SqliteError*>(&error))
        return "SqliteError";
    if (dynamic_cast<const ArgumentError*>(&error))
        return "ArgumentError";
    return "std::exception";
}

const char* errorTypeName(std::exception_ptr failure) noexcept
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return errorTypeName(error);
    } catch (...) {
        return "unknown";
    }
}

} // namespace velorin
