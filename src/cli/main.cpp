/*
 * Starts the batch tool: a lone --version argument prints the version text; any other arguments
 * run as a batch, whose result becomes the exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "commands/program.h"

int main(int argc, char** argv) {
    qdm::PrepareProcess();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << qdm::VersionText("qdm-r4c-cli");
        return 0;
    }
    return qdm::RunBatch(args, std::cout, std::cerr);
}
