#include "platform/system_library.h"

#include "platform/errors.h"

#include <QLoggingCategory>

#include <dlfcn.h>

Q_LOGGING_CATEGORY(lcSystemLibrary, "velorin.library")

namespace velorin {

SystemLibrary::SystemLibrary(const char* soname, QString unavailable) : unavailable_(std::move(unavailable))
{
    // By soname only: the system's library path decides, as it would for a linked library.
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        qCWarning(lcSystemLibrary, "Could not open %s (%s).", soname, dlerror());
        throw StateError(unavailable_);
    }
}

// Kept open: its functions are used until the program ends.
SystemLibrary::~SystemLibrary() = default;

void* SystemLibrary::symbol(const char* name) const
{
    void* found = dlsym(handle_, name);
    if (!found) {
        qCWarning(lcSystemLibrary, "The library has no function %s.", name);
        throw StateError(unavailable_);
    }
    return found;
}

} // namespace velorin
