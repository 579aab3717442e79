#include <iostream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "commands/program.h"

int main(int argc, char** argv) {
    qdm::PrepareProcess();
    std::vector<std::string> args(argv + 1, argv + argc);
    return qdm::RunBatch(args, std::cout, std::cerr);
}
