// indi_qdm_r4c: the INDI driver. libindidriver's main runs the event loop and hands every
// client message to the one device. The link wraps that main (-Wl,--wrap=main) so the driver
// answers --version and --help itself before handing over; any other argument goes to INDI's
// main as before.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <indiapi.h>

#include "commands/program.h"
#include "indi/qdm_driver.h"

static std::unique_ptr<qdm::QdmDriver> driver(new qdm::QdmDriver());

extern "C" int __real_main(int argc, char** argv);

// Leaves without tearing the driver down: INDI's teardown would write a configuration file to
// ~/.indi, which answering a flag must not leave behind.
[[noreturn]] static void Leave() {
    std::fflush(stdout);
    std::_Exit(0);
}

extern "C" int __wrap_main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%sINDI: built with %d.%d.%d\n", qdm::VersionText("indi_qdm_r4c").c_str(),
                    INDI_VERSION_MAJOR, INDI_VERSION_MINOR, INDI_VERSION_RELEASE);
        Leave();
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf(
            "indi_qdm_r4c: the INDI driver for the QDM R4C camera, its guider head, guide port\n"
            "and filter wheel. indiserver starts it: indiserver indi_qdm_r4c\n"
            "usage: indi_qdm_r4c [-v]   (talks INDI on standard input and output)\n"
            "       indi_qdm_r4c --help | --version\n");
        Leave();
    }
    return __real_main(argc, argv);
}
