// Prepares the home of a returning student for the start-up benchmark: the planner's folders under
// $HOME with the welcome done and the offline space holding the full term (2,000 tasks, a semester
// of 1,200 class sessions). Run with HOME set to the folder to fill; it must be empty.
#include "platform/app_paths.h"
#include "support/full_term.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The planner's own name, so that the folders are the ones it reads.
    QCoreApplication::setApplicationName(QStringLiteral("Velorin"));
    const QString root = velorin::AppPaths::platform().applicationSupport;
    if (QDir(root).exists()) {
        std::fprintf(stderr, "%s already exists\n", qPrintable(root));
        return 1;
    }
    {
        velorin::bench::FullTermSpace space(root);
        space.seed();
        space.completeWelcome();
    }
    return 0;
}
