// Writes the model of a new space's business database (data/space_model.h) to the path given: a
// step of the build, whose output is installed beside the programs.
#include "data/space_model.h"

#include <QString>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: velorin-make-space-model OUTPUT\n");
        return 2;
    }
    try {
        velorin::writeSpaceModel(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velorin-make-space-model: %s\n", error.what());
        return 1;
    }
    return 0;
}
