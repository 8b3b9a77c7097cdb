#pragma once

#include <QString>

namespace velorin {

// Where the programs find a module of theirs (the login window, the network code): lib/velorin
// beside the folder of the running program, in the build as installed.
QString programModulePath(const QString& file);

} // namespace velorin
