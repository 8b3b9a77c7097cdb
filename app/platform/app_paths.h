#pragma once

#include <QString>

namespace velorin {

// Where the program keeps its files (~/.local/share/Velorin and its databases folder).
struct AppPaths {
    QString applicationSupport;
    QString databases;

    // The platform's folders; creates nothing.
    static AppPaths platform();
};

} // namespace velorin
