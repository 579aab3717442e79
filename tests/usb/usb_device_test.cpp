// The program's USB transport, unmodified, against the camera emulated on an umockdev test bed:
// discovery through camera-ids.txt, opening, the interface's set-up, the request blocks and
// their replies, and the ways a real bus goes wrong.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "camera/camera_commands.h"
#include "camera/usb_transport.h"
#include "cli/batch.h"
#include "support/test_support.h"
#include "usb/emulated_camera.h"

namespace qdm::test {
namespace {

bool Contains(const std::vector<std::string>& messages, const std::string& part) {
    for (const auto& m : messages) {
        if (m.find(part) != std::string::npos)
            return true;
    }
    return false;
}

CameraIds Ids(RequestPath requests = RequestPath::Bulk) {
    CameraIds ids;
    ids.read = true;
    ids.vendor = "1209";
    ids.product = "0001";
    ids.requests = requests;
    return ids;
}

// The program's camera link over the USB transport, on its own virtual clock.
struct UsbLink {
    explicit UsbLink(const CameraIds& ids = Ids()) : link(MakeUsbEnumeration(ids)) {}
    LinkStatus Discover() {
        DeviceTable table;
        return link.Discover(host, {}, table);
    }
    CameraContext Camera() { return {link, host, clock}; }
    // One guider readout (145,000 bytes: the last packet short) by hand, with the time-out
    // given.
    LinkStatus GuiderReadout(uint32_t timeoutMs) {
        const ReadoutWindow window = GuiderWindow(false);
        if (const LinkStatus s = link.Write(host, ReadoutRequest(kGuiderHead, window).Sent());
            s != LinkStatus::Ok)
            return s;
        return link.Read(host, window.Pixels(), timeoutMs);
    }
    bool ReplyIs(const std::vector<uint8_t>& reply) const {
        return reply.size() > 0 &&
               std::equal(reply.begin(), reply.end(), link.ReceiveBuffer().begin());
    }

    VirtualClock clock;
    ScriptHost host;
    CameraLink link;
    FrameStore frames;
};

TEST(EmulatedUsb, OpensInterfaceZeroInTheSettingWithTheEndpointsAndReadsItsTexts) {
    EmulatedCamera device;
    UsbLink usb;
    DeviceTable table;
    ASSERT_EQ(usb.link.Discover(usb.host, {}, table), LinkStatus::Ok);
    const EmulatedRecord r = device.Record();
    EXPECT_EQ(r.claims, 1);
    EXPECT_EQ(r.altSetting, 1);
    EXPECT_EQ(table[0].vendorId, kEmulatedVendor);
    EXPECT_EQ(table[0].productId, kEmulatedProduct);
    EXPECT_EQ(table[0].manufacturer, "qdm-r4c test bed");
    EXPECT_EQ(table[0].product, "Emulated R4C camera");
    usb.link.Close();
    EXPECT_EQ(device.Record().releases, 1);
}

// The batch tool as a person runs it, with --camera usb: a full frame and a binned frame saved,
// a guide-port pulse and a filter-wheel move through the camera's serial port.
TEST(EmulatedUsb, BatchToolDrivesTheCameraEndToEnd) {
    EmulatedCamera device;
    TempDir dir;
    std::ofstream(dir / kCameraIdsFile) << "vendor 1209\nproduct 0001\n";
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunBatch({"--root",
                                 dir.path(),
                                 "--camera",
                                 "usb",
                                 "--clock",
                                 "virtual",
                                 "camera-readout",
                                 "mode=1",
                                 "exposure-ms=200",
                                 dir / "full.fit",
                                 "--",
                                 "camera-readout",
                                 "mode=2",
                                 "exposure-ms=800",
                                 dir / "binned.fit",
                                 "--",
                                 "telescope-pulse",
                                 "direction=n",
                                 "ms=300",
                                 "interface=socket",
                                 "--",
                                 "filter-wheel",
                                 "position=3"},
                                out, err);
    EXPECT_EQ(status, 0) << out.str() << err.str();
    EXPECT_NE(out.str().find("1392 x 1040"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("696 x 520"), std::string::npos) << out.str();
    EXPECT_GT(ReadBytes(dir / "full.fit").size(), 1392u * 1040u * 2u);
    const SimRecord camera = device.CameraRecord();
    EXPECT_EQ(camera.readouts, 2u);
    EXPECT_EQ(camera.lastExposureMs, 800);  // the camera timed it
    const EquipmentRecord equipment = device.Equipment();
    EXPECT_EQ(equipment.filterPosition, 3);
    EXPECT_EQ(equipment.relays, 0);  // the pulse ended
    EXPECT_EQ(device.Record().refusedRequests, 0);
}

TEST(EmulatedUsb, GuiderFrame) {
    EmulatedCamera device;
    UsbLink usb;
    ASSERT_EQ(usb.Discover(), LinkStatus::Ok);
    auto camera = usb.Camera();
    GuiderExposure guider;
    guider.range = 't';
    guider.value = 2;
    ASSERT_EQ(TakeGuiderExposure(camera, usb.frames, guider), LinkStatus::Ok);
    const std::vector<uint8_t> reply = device.LastReply();
    ASSERT_EQ(reply.size(), kGuideSamples);
    EXPECT_TRUE(usb.ReplyIs(reply));
}

// Every way a reply can go wrong: the read fails and says so, nothing is left behind, and the
// next readout brings exactly the camera's next reply (not one shifted by leftovers).
TEST(EmulatedUsb, ReadRecoversFromEveryFaultOfTheReply) {
    struct Case {
        ReplyFault fault;
        bool clearsHalt;
    };
    for (const Case c : {Case{ReplyFault::Silent, false}, Case{ReplyFault::Late, false},
                         Case{ReplyFault::Short, false}, Case{ReplyFault::Babble, false},
                         Case{ReplyFault::Stall, true}}) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        EmulatedOptions options;
        options.speed = "480";
        EmulatedCamera device(options);
        UsbLink usb;
        ASSERT_EQ(usb.Discover(), LinkStatus::Ok);
        device.FailNextReply(c.fault);
        const auto start = std::chrono::steady_clock::now();
        const LinkStatus failed = usb.GuiderReadout(300);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(failed, LinkStatus::ReadFailed);
        EXPECT_TRUE(Contains(usb.host.messages(), "trying to read REZUZ data from USB"));
        // Given up at its limit: 300 ms and the reply's time on a high-speed bus.
        EXPECT_LT(took, std::chrono::milliseconds(2000));
        EXPECT_EQ(usb.link.state(), LinkState::Open);
        ASSERT_EQ(usb.GuiderReadout(300), LinkStatus::Ok);
        EXPECT_TRUE(usb.ReplyIs(device.LastReply()));
        EXPECT_EQ(device.Waiting(), 0u);
        EXPECT_EQ(device.Record().clearHalts > 0, c.clearsHalt);
    }
}

// A reply of whole packets may end with a zero-length packet: it must not become the next reply.
TEST(EmulatedUsb, ZeroLengthPacketAfterAWholePacketReply) {
    EmulatedOptions options;
    options.zeroLengthPackets = true;
    EmulatedCamera device(options);
    UsbLink usb;
    ASSERT_EQ(usb.Discover(), LinkStatus::Ok);
    auto camera = usb.Camera();
    for (const int16_t mode : {int16_t{1}, int16_t{2}, int16_t{1}}) {
        MainReadout readout;
        readout.readoutMode = mode;
        readout.exposureMs = 100;
        ASSERT_EQ(TakeMainExposure(camera, usb.frames, readout), LinkStatus::Ok) << mode;
        EXPECT_TRUE(usb.ReplyIs(device.LastReply()));
    }
    GuiderExposure guider;
    ASSERT_EQ(TakeGuiderExposure(camera, usb.frames, guider), LinkStatus::Ok);
    EXPECT_TRUE(usb.ReplyIs(device.LastReply()));
    EXPECT_TRUE(usb.host.messages().empty());
}

// "requests control" sends each block as a vendor control request; a camera that takes them
// only that way refuses the bulk path, and the other way round.
TEST(EmulatedUsb, RequestsGoTheWayTheIdentifiersFileSays) {
    for (const bool control : {false, true}) {
        SCOPED_TRACE(control);
        EmulatedOptions options;
        options.controlRequests = control;
        EmulatedCamera device(options);
        {
            UsbLink usb(Ids(control ? RequestPath::Control : RequestPath::Bulk));
            ASSERT_EQ(usb.Discover(), LinkStatus::Ok);
            ASSERT_EQ(usb.GuiderReadout(300), LinkStatus::Ok);
            EXPECT_TRUE(usb.ReplyIs(device.LastReply()));
            // A serial write and a read of the port, the header-only block with a count.
            const int before = device.Record().requests;
            const uint8_t bytes[] = {'#', ':', 'G', 'R', '#'};
            ASSERT_EQ(usb.link.Write(usb.host, SerialWriteRequest(1, bytes).Sent()),
                      LinkStatus::Ok);
            // The port delivers what the mount sent: its right ascension, ending in "#".
            ASSERT_EQ(usb.link.Write(usb.host, SerialReadRequest(1, 33).Sent()), LinkStatus::Ok);
            std::size_t delivered = 0;
            ASSERT_EQ(usb.link.ReadUpTo(usb.host, 33, 300, delivered), LinkStatus::Ok);
            ASSERT_GT(delivered, 0u);
            EXPECT_EQ(usb.link.ReceiveBuffer()[delivered - 1], '#');
            EXPECT_EQ(device.Record().requests, before + 2);
            EXPECT_EQ(device.Record().refusedRequests, 0);
        }
        UsbLink wrong(Ids(control ? RequestPath::Bulk : RequestPath::Control));
        ASSERT_EQ(wrong.Discover(), LinkStatus::Ok);
        EXPECT_EQ(wrong.GuiderReadout(300), LinkStatus::WriteFailed);
        EXPECT_GT(device.Record().refusedRequests, 0);
    }
}

// The camera unplugged during a readout: the read reports it, the frame stays as it was, the
// next command finds no camera; plugged in again it is found without a restart.
TEST(EmulatedUsb, UnpluggedDuringAReadoutAndPluggedInAgain) {
    EmulatedCamera device;
    UsbLink usb;
    ASSERT_EQ(usb.Discover(), LinkStatus::Ok);
    auto camera = usb.Camera();
    MainReadout readout;
    readout.readoutMode = 2;
    readout.exposureMs = 100;
    ASSERT_EQ(TakeMainExposure(camera, usb.frames, readout), LinkStatus::Ok);
    const std::vector<uint16_t> before(usb.frames.ImageFrame(),
                                       usb.frames.ImageFrame() + 696 * 520);

    device.FailNextReply(ReplyFault::Unplug);
    readout.readoutMode = 1;
    EXPECT_EQ(TakeMainExposure(camera, usb.frames, readout), LinkStatus::ReadFailed);
    EXPECT_EQ(usb.link.state(), LinkState::Failed);
    EXPECT_TRUE(Contains(usb.host.messages(), "trying to read REZUZ data from USB"));
    EXPECT_EQ(usb.frames.ReadoutMode, 2);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), usb.frames.ImageFrame()));

    device.Unplug();
    EXPECT_EQ(usb.Discover(), LinkStatus::NotFound);
    EXPECT_TRUE(Contains(usb.host.messages(), "USB REZUZ device not found"));

    device.Plug();
    // libusb learns of the new device from its uevent, on a thread of its own.
    LinkStatus found = LinkStatus::NotFound;
    for (int i = 0; i < 50 && found != LinkStatus::Ok; ++i) {
        found = usb.Discover();
        if (found != LinkStatus::Ok)
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    ASSERT_EQ(found, LinkStatus::Ok);
    ASSERT_EQ(TakeMainExposure(camera, usb.frames, readout), LinkStatus::Ok);
    EXPECT_EQ(usb.frames.ReadoutMode, 1);
    EXPECT_TRUE(usb.ReplyIs(device.LastReply()));
}

// One camera, one program: the batch tool, as a process of its own on the test bed, refuses the
// camera this program holds, names the holder and leaves the device untouched; once it is let go
// the tool takes it.
TEST(EmulatedUsb, BatchToolRefusesTheCameraAnotherProgramHolds) {
    EmulatedCamera device;
    TempDir dir;
    std::ofstream(dir / kCameraIdsFile) << "vendor 1209\nproduct 0001\n";
    UsbLink usb;
    ASSERT_EQ(usb.Discover(), LinkStatus::Ok);
    auto run = [&] {
        const std::string err = dir / "stderr.txt";
        // Under AddressSanitizer the preloaded library comes before its runtime; that order is
        // harmless here, so the child is told not to refuse it.
        const std::string command =
            "ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" "
            "LD_PRELOAD=libumockdev-preload.so.0 timeout 60 '" +
            std::string(QDM_CLI_PATH) + "' --root '" + dir.path() +
            "' --camera usb camera-info >/dev/null 2>'" + err + "'";
        const int raw = std::system(command.c_str());
        const auto bytes = ReadBytes(err);
        return std::pair{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
                         std::string(bytes.begin(), bytes.end())};
    };
    const auto [refused, message] = run();
    EXPECT_EQ(refused, 1);
    EXPECT_NE(message.find("The camera is in use by " + std::string(program_invocation_short_name) +
                           " (process " + std::to_string(::getpid()) + ")"),
              std::string::npos)
        << message;
    EXPECT_EQ(device.Record().claims, 1);

    usb.link.Close();
    const auto [status, text] = run();
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(device.Record().claims, 2);
}

}  // namespace
}  // namespace qdm::test

namespace qdm::test {
namespace {

TEST(UsbSetUp, IdentifiersFileNamesTheRequestPath) {
    EXPECT_EQ(ParseCameraIds("vendor 1209\nproduct 0001\n").requests, RequestPath::Bulk);
    const CameraIds control = ParseCameraIds("vendor 1209\nrequests control # on endpoint 0\n");
    EXPECT_EQ(control.requests, RequestPath::Control);
    EXPECT_TRUE(control.problem.empty());
    EXPECT_NE(ParseCameraIds("requests interrupt\n").problem.find("line 1"), std::string::npos);
}

TEST(UsbSetUp, UdevRuleAndPermissionMessageNameTheConfiguredCamera) {
    EXPECT_EQ(UdevRule(Ids()).substr(UdevRule(Ids()).find('\n') + 1),
              "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"1209\", "
              "ATTR{idProduct}==\"0001\", TAG+=\"uaccess\"\n");
    EXPECT_EQ(UdevRule(CameraIds{}), "");
    const std::string message = PermissionMessage(Ids());
    EXPECT_NE(message.find("sudo qdm-r4c-cli install-udev-rule vendor=1209 product=0001"),
              std::string::npos);
    EXPECT_NE(message.find("plug it in again"), std::string::npos);
}

// A read's limit grows with its reply and shrinks with the bus's speed: a full frame over a busy
// full-speed hub takes 5 to 6 s, and its read must not be given up before twice that.
TEST(UsbSetUp, DownloadAllowanceFollowsTheReplyAndTheBus) {
    struct Case {
        std::size_t bytes;
        int speed;
        uint32_t atLeast;
        uint32_t atMost;
    };
    for (const Case c : {Case{2'895'360, 12, 12'000, 20'000}, Case{2'895'360, 0, 12'000, 20'000},
                         Case{723'840, 12, 3'000, 5'000}, Case{2'895'360, 480, 500, 1'000},
                         Case{145'000, 480, 1, 100}, Case{0, 12, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.bytes) + " at " + std::to_string(c.speed));
        const uint32_t ms = DownloadAllowanceMs(c.bytes, c.speed);
        EXPECT_GE(ms, c.atLeast);
        EXPECT_LE(ms, c.atMost);
    }
}

}  // namespace
}  // namespace qdm::test

namespace qdm::test {
namespace {

TEST(UsbSetUp, InstallUdevRuleWritesTheRuleForTheConfiguredCamera) {
    TempDir dir;
    std::ofstream(dir / kCameraIdsFile) << "vendor 1209\nproduct 0001\n";
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(RunBatch({"--root", dir.path(), "install-udev-rule", "file=" + (dir / "r.rules")},
                       out, err),
              0)
        << out.str() << err.str();
    const std::vector<unsigned char> written = ReadBytes(dir / "r.rules");
    EXPECT_EQ(std::string(written.begin(), written.end()), UdevRule(Ids()));
    // Given identifiers win; without any the command says what it needs.
    TempDir empty;
    EXPECT_EQ(
        RunBatch({"--root", empty.path(), "install-udev-rule", "file=" + (empty / "r")}, out, err),
        1);
    EXPECT_NE(out.str().find("vendor=XXXX product=XXXX"), std::string::npos);
}

}  // namespace
}  // namespace qdm::test
