#pragma once

#include <QString>

namespace velorin {

// Where the program keeps its files (~/.local/share/Velorin and its databases folder), and the
// folder of its unfinished work (~/.cache/Velorin/work: a backup's working copy, the records of
// partial files; platform/work_files.h).
struct AppPaths {
    QString applicationSupport;
    QString databases;
    QString workFiles;

    // The platform's folders; creates nothing.
    static AppPaths platform();
};

} // namespace velorin
