// indi_qdm_r4c: the INDI driver. libindidriver's main runs the event loop and hands every
// client message to the one device.

#include <memory>

#include "indi/qdm_driver.h"

static std::unique_ptr<qdm::QdmDriver> driver(new qdm::QdmDriver());
