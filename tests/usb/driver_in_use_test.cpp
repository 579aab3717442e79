// The INDI driver and a camera another program holds, on the umockdev test bed: the driver's
// Connect answers Alert, its reason names the holder, and the camera is never claimed; once the
// holder lets go, Connect works.

// GoogleTest comes first: libindi's headers define a Max() macro that breaks it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "camera/usb_transport.h"
#include "cli/script_host.h"
#include "indi/qdm_driver.h"
#include "support/test_support.h"
#include "usb/emulated_camera.h"

namespace qdm::test {
namespace {

TEST(DriverAndAHeldCamera, ConnectAnswersAlertNamingTheHolder) {
    EmulatedCamera device;
    TempDir dir;
    std::ofstream(dir / kCameraIdsFile) << "vendor 1209\nproduct 0001\n";
    ::setenv("QDM_R4C_ROOT", dir.path().c_str(), 1);
    ::setenv("HOME", dir.path().c_str(), 1);
    // This test program holds the camera, as the desktop program or the batch tool would.
    ScriptHost host;
    auto holder =
        std::make_unique<CameraLink>(MakeUsbEnumeration(ReadCameraIds(dir / kCameraIdsFile)));
    DeviceTable table;
    ASSERT_EQ(holder->Discover(host, {}, table), LinkStatus::Ok);

    RealClock clock;
    CameraSession session(clock);
    SessionOptions options;
    options.simulate = false;
    std::string reason;
    EXPECT_FALSE(session.Open(options, reason));
    EXPECT_EQ(reason, "The camera is in use by " + std::string(program_invocation_short_name) +
                          " (process " + std::to_string(::getpid()) + ")");

    QdmDriver driver;
    driver.ISGetProperties(nullptr);
    ISState on = ISS_ON;
    char connect[] = "CONNECT";
    char* names[] = {connect};
    driver.ISNewSwitch(kIndiDeviceName, "CONNECTION", &on, names, 1);
    EXPECT_FALSE(driver.isConnected());
    EXPECT_EQ(driver.getPropertyState("CONNECTION"), IPS_ALERT);
    EXPECT_EQ(device.Record().claims, 1);

    holder->Close();
    driver.ISNewSwitch(kIndiDeviceName, "CONNECTION", &on, names, 1);
    EXPECT_TRUE(driver.isConnected());
    EXPECT_EQ(device.Record().claims, 2);
    ::unsetenv("QDM_R4C_ROOT");
}

}  // namespace
}  // namespace qdm::test
