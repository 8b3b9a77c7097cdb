#pragma once

#include <QString>

namespace velorin {

// A library of the system opened by its soname when its first function is needed, so that
// starting the program does not load it. Its functions are looked up once. Thread-safe once made.
class SystemLibrary {
public:
    // Throws StateError(unavailable) when the library cannot be opened.
    SystemLibrary(const char* soname, QString unavailable);
    ~SystemLibrary();
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;

    // The function of that name as the type F; throws StateError(unavailable) when it is missing.
    template <typename F> F function(const char* name) const { return reinterpret_cast<F>(symbol(name)); }

private:
    void* symbol(const char* name) const;

    void* handle_ = nullptr;
    QString unavailable_;
};

} // namespace velorin
