/*
 * Checks that the telescope operations reach the equipment byte for byte on each route. Through
 * the camera's serial port each command is wrapped in a request block, and through a PC port the
 * bytes go out raw to a pseudo-terminal. A simulated mount and AO unit answer these commands.
 * EveryCommand drives a fixed series of operations and kEveryCommand lists the bytes it must
 * produce, so the two change together. Further tests cover a PC port that is absent or silent
 * before guiding, and guide-port pulses that shift the simulated sky so a star's centroid moves by
 * the expected pixels.
 */
#include "commands/telescope_link.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>

#include "camera/fake_camera.h"
#include "guiding/ao_unit.h"
#include "guiding/lx200.h"
#include "support/test_support.h"

namespace qdm {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs every operation of the command sets once, in a fixed order.
void EveryCommand(SerialContext& c) {
    // Four guide pulses of 100 each. The table shows each one as a rate command, a move and a stop
    // for that direction.
    for (const char d : {'e', 'w', 'n', 's'})
        GuidePulse(c, d, 100);
    // Each speed command is sent before the same north move, giving three speed-and-move pairs.
    for (const char* speed : {"#:RS#", "#:RM#", "#:RC#"}) {
        c.link.speedCommand = speed;
        c.link.moveCommand = "#:Mn#";
        StartLx200Move(c);
    }
    // Focus is started twice with different speed and move commands, then stopped.
    c.link.focusSpeedCommand = "#:FF#";
    c.link.focusMoveCommand = "#:F+#";
    StartFocus(c);
    c.link.focusSpeedCommand = "#:FS#";
    c.link.focusMoveCommand = "#:F-#";
    StartFocus(c);
    StopFocus(c);
    // StopAll sends four stop commands, for n, s, e and w in that order.
    StopAll(c);
    // Object numbers are zero-padded to four digits. Each GoTo adds an LI and an MS after the
    // object command.
    GoToObject(c, 'm', 31);
    GoToObject(c, 'c', 224);
    GoToObject(c, 's', 905);
    // Produces "#:Sr 05:35.0#" and "#:Sd -05*23#", followed by LI and MS.
    GoToCoordinates(c, 5, 35, -5, 23);
    // The filter wheel and the AO tilt give the last two entries, whose bytes are listed in the
    // table as they stand.
    FilterWheelPosition(c, 3);
    AoTilt(c, 'e', 12, AoRates{6, 6});
}

// The commands EveryCommand sends, in order, as the table gives them.
const std::vector<std::string> kEveryCommand = {"#:RG#",
                                                "#:Me#",
                                                "#:Qe#",
                                                "#:RG#",
                                                "#:Mw#",
                                                "#:Qw#",
                                                "#:RG#",
                                                "#:Mn#",
                                                "#:Qn#",
                                                "#:RG#",
                                                "#:Ms#",
                                                "#:Qs#",
                                                "#:RS#",
                                                "#:Mn#",
                                                "#:RM#",
                                                "#:Mn#",
                                                "#:RC#",
                                                "#:Mn#",
                                                "#:FF#",
                                                "#:F+#",
                                                "#:FS#",
                                                "#:F-#",
                                                "#:FQ#",
                                                "#:Qn#",
                                                "#:Qs#",
                                                "#:Qe#",
                                                "#:Qw#",
                                                "#:LM 0031#",
                                                "#:LI#",
                                                "#:MS#",
                                                "#:LC 0224#",
                                                "#:LI#",
                                                "#:MS#",
                                                "#:LS 0905#",
                                                "#:LI#",
                                                "#:MS#",
                                                "#:Sr 05:35.0#",
                                                "#:Sd -05*23#",
                                                "#:LI#",
                                                "#:MS#",
                                                std::string("\xA5\x01\x03\xA9", 4),
                                                "GT00012"};

// The tests compare whole blocks, so every byte counts. The first byte is always 0x40, the code,
// value, index and length sit at offsets 1, 2, 4 and 6, and the other bytes are zero.
Bytes Block(uint8_t code, uint8_t value, uint8_t index, uint8_t length) {
    return {0x40, code, value, 0, index, 0, length, 0};
}

// A code-10 header carrying the port as index and the data length, followed by the data. The
// length is one byte, so data must stay under 256 bytes.
Bytes WriteBlock(uint8_t port, const std::string& data) {
    Bytes b = Block(10, 0, port, static_cast<uint8_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

class CameraRoute : public ::testing::Test {
  protected:
    // The enumeration pointer is kept before ownership moves into AppState, so the test can still
    // reach the opened fake and its record of writes.
    CameraRoute() {
        auto cameras = std::make_unique<test::FakeEnumeration>(
            clock, std::map<int, test::FakeInterface>{{0, {test::PathWith("0000", "abcd")}}});
        enumeration = cameras.get();
        state = std::make_unique<AppState>(host, clock, DataRoot(dir.path()), std::move(cameras));
        DeviceTable table;
        state->cameraLink.Discover(host, {}, table);
    }
    // Blocks sent to device 0, in order. at() throws if the camera was never opened.
    const std::vector<test::SentBlock>& Writes() { return enumeration->opened.at(0)->writes; }

    test::TempDir dir;
    ScriptHost host;
    VirtualClock clock;
    test::FakeEnumeration* enumeration;
    std::unique_ptr<AppState> state;
};

TEST_F(CameraRoute, EveryCommandGoesOutInItsRequestBlock) {
    ASSERT_TRUE(state->cameraLink.CameraPresent());
    state->settings.SerialRoute = '2';      // the telescope on index 1, the wheel on 0
    state->settings.AoPort = 1;             // "Ser 1"
    state->settings.GuiderClearCamera = 1;  // no guider clearing among the blocks
    TelescopeSession session(*state);
    EveryCommand(session.context());

    std::vector<Bytes> expected;
    // A code-11 request on index 1 asking for count bytes from the telescope side.
    const auto read = [&](uint8_t count) { expected.push_back(Block(11, 0, 1, count)); };
    for (std::size_t i = 0; i < kEveryCommand.size(); ++i) {
        const std::string& command = kEveryCommand[i];
        // Only the wheel command starts with 0xA5. It goes to index 0, and everything else goes to
        // index 1, as route '2' places them.
        const uint8_t port = command[0] == '\xA5' ? 0 : 1;
        expected.push_back(WriteBlock(port, command));
        // The description 33 bytes; the slew's code, then (as the fake answers no "0") its text.
        if (command == "#:LI#" && kEveryCommand[i - 1] != "#:Sd -05*23#")
            read(33);
        if (command == "#:MS#") {
            read(1);
            read(33);
        }
    }
    std::vector<Bytes> sent;
    for (const auto& w : Writes())
        sent.push_back(w.bytes);
    EXPECT_EQ(sent, expected);
    // Every write block's length byte must equal the number of data bytes after the 8-byte header.
    for (const auto& b : sent) {
        if (b[1] == 10) {
            EXPECT_EQ(b.size(), 8u + b[6]);
        }
    }
}

// With interface 'b', each pulse is a code-9 block with a pattern followed by a block with 0:
// north gives 4 then 0, east 8 then 0. With AoBitMode set, the west tilt gives 14 then 15.
TEST_F(CameraRoute, GuidePortPatternsGoOutInTheirRequestBlock) {
    state->settings.TelescopeInterface = 'b';
    TelescopeSession session(*state);
    GuidePulse(session.context(), 'n', 50);
    GuidePulse(session.context(), 'e', 50);
    state->settings.AoBitMode = 1;
    AoTilt(session.context(), 'w', 20, AoRates{});
    std::vector<Bytes> sent;
    for (const auto& w : Writes())
        sent.push_back(w.bytes);
    EXPECT_EQ(sent,
              (std::vector<Bytes>{Block(9, 4, 0, 0), Block(9, 0, 0, 0), Block(9, 8, 0, 0),
                                  Block(9, 0, 0, 0), Block(9, 14, 0, 0), Block(9, 15, 0, 0)}));
}

// The far end of a pseudo-terminal, held by the test.
class PtyFarEnd {
  public:
    // path_ is set only when all four pty steps succeed, so an empty path() means no far end
    // exists, and the tests assert on that.
    PtyFarEnd() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0 &&
            ::ptsname_r(master_, name, sizeof name) == 0)
            path_ = name;
    }
    ~PtyFarEnd() {
        if (master_ >= 0)
            ::close(master_);
    }
    const std::string& path() const { return path_; }
    // Everything that arrives until the line has been quiet for `quietMs`.
    std::string ReadAll(int quietMs = 300) const {
        std::string got;
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, quietMs) <= 0 || !(p.revents & POLLIN))
                return got;
            char buffer[256];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                return got;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }

  private:
    int master_ = -1;
    std::string path_;
};

class PcRoute : public test::StateFixture {};

TEST_F(PcRoute, EveryCommandArrivesWholeOnTheFarEnd) {
    PtyFarEnd far;
    ASSERT_FALSE(far.path().empty());
    SerialPortPaths paths = DefaultSerialPortPaths();
    // Index 3 is the port that PcComPort 3 selects, so the commands land on this pty.
    paths[3] = far.path();
    state->serialPort = std::make_unique<TermiosSerialPort>(paths, TermiosTimeouts{20, 10, 1000});
    state->settings.SerialRoute = '3';
    state->settings.UsePcPort = 1;
    state->settings.PcComPort = 3;  // COM4
    state->settings.GuiderClearCamera = 1;
    TelescopeSession session(*state);
    EveryCommand(session.context());
    std::string expected;
    for (const auto& command : kEveryCommand)
        expected += command;
    // On this route the commands are concatenated with no framing, and no message may be shown.
    EXPECT_EQ(far.ReadAll(), expected);
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(PcRoute, AMissingDeviceIsReportedAndNothingIsSent) {
    SerialPortPaths paths = DefaultSerialPortPaths();
    paths[0] = dir / "no-adapter";
    state->serialPort = std::make_unique<TermiosSerialPort>(paths);
    state->settings.UsePcPort = 1;
    state->settings.PcComPort = 0;
    TelescopeSession session(*state);
    StopAll(session.context());
    // Each of the four sends tried the open again.
    ASSERT_EQ(host.messages().size(), 8u);
    EXPECT_EQ(host.messages()[0], "ERROR -2 ");
    EXPECT_EQ(host.messages()[1], "Open Communications Failed");
    EXPECT_FALSE(state->serialLink.portOpen);
}

// Training and guiding refuse a PC port that cannot be opened and equipment on it that does not
// answer; the camera's own routes ask nothing of the PC port.
TEST_F(PcRoute, GuidingNeedsThePcPortOpenAndTheEquipmentOnItAnswering) {
    PtyFarEnd silent;
    ASSERT_FALSE(silent.path().empty());
    SerialPortPaths paths = DefaultSerialPortPaths();
    paths[0] = dir / "no-adapter";
    // The COM2 path leads to a pty that no one answers.
    paths[1] = silent.path();
    state->serialPort = std::make_unique<TermiosSerialPort>(paths, TermiosTimeouts{20, 10, 1000});
    ProgramSettings& s = state->settings;
    // Neither camera route touches the PC port, so both pass with COM1 unopenable and no message
    // posted.
    s.TelescopeInterface = 'l';
    s.UsePcPort = 0;
    EXPECT_TRUE(GuideRouteAnswers(*state, false));
    s.TelescopeInterface = 'b';
    s.UsePcPort = 1;
    EXPECT_TRUE(GuideRouteAnswers(*state, false));
    EXPECT_TRUE(host.messages().empty());

    struct Case {
        char interface;
        int16_t aoPort;
        bool ao;
        int16_t com;
        const char* said;
    };
    // COM1 cannot be opened and COM2 stays silent. Each combination is tried for the mount and for
    // the AO unit.
    const Case cases[] = {
        {'l', 0, false, 0,
         "the PC port COM1 could not be opened, so nothing could reach the mount."},
        {'l', 0, false, 1, "The mount on the PC port COM2 did not answer."},
        {'b', 3, true, 0,
         "the PC port COM1 could not be opened, so nothing could reach the AO unit."},
        {'b', 3, true, 1, "The AO unit on the PC port COM2 did not answer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        host.ClearRecord();
        s.TelescopeInterface = c.interface;
        s.AoPort = c.aoPort;
        s.PcComPort = c.com;
        EXPECT_FALSE(GuideRouteAnswers(*state, c.ao));
        ASSERT_FALSE(host.messages().empty());
        EXPECT_EQ(host.messages().back(), c.said);
        // The port is released and marked closed so the next case opens it afresh.
        state->serialPort->Done(c.com);
        state->serialLink.portOpen = false;
    }
    // The probe was written to the silent port, so the refusal came from the missing answer, not
    // from a failed send.
    EXPECT_NE(silent.ReadAll().find("#:GR#"), std::string::npos);
}

// The mount on the camera's serial port: its answers are as long as their texts, fewer bytes
// than the 33 asked for, and are taken up to their "#" with nothing shown.
TEST(SimulatedMountOnCameraPort, ShortAnswersAreTheRepliesToAGoTo) {
    test::TempDir dir;
    ScriptHost host;
    VirtualClock clock;
    // A program with default options discovers its simulated camera. The mount's answers come back
    // through the camera's serial port.
    Program program(ProgramOptions{dir.path()}, host, &clock);
    AppState& state = program.state();
    DeviceTable table;
    ASSERT_EQ(state.cameraLink.Discover(host, {}, table), LinkStatus::Ok);
    TelescopeSession session(state);
    ASSERT_TRUE(GoToObject(session.context(), 'm', 31));
    EXPECT_EQ(state.serialLink.objectInfoText, "M31 SIM OBJECT MAG 7.5");
    EXPECT_EQ(state.serialLink.replyText, "");
    ASSERT_TRUE(GoToCoordinates(session.context(), 12, 0, -60, 0));
    // The second slew is refused with this reply, so only the first is counted.
    EXPECT_EQ(state.serialLink.replyText, "Object Below Horizon");
    EXPECT_EQ(state.simEquipment->Record().slews, 1u);
    EXPECT_TRUE(host.messages().empty()) << host.messages()[0];
}

// A program whose simulated equipment also sits on a pseudo-terminal taken for every COM port.
class SimulatedMountOnPty : public ::testing::Test {
  protected:
    // dir is declared before program, so its path exists when Options builds program's options.
    // state then refers into the finished program.
    SimulatedMountOnPty() : program(Options(dir.path()), host, &clock), state(program.state()) {
        state.settings.SerialRoute = '3';
        state.settings.UsePcPort = 1;
        state.settings.PcComPort = 4;
    }
    static ProgramOptions Options(const std::string& root) {
        ProgramOptions o{root};
        // pcPty puts the simulated equipment behind a pty taken for every COM port, including
        // PcComPort 4 chosen below.
        o.sim.pcPty = true;
        return o;
    }
    test::TempDir dir;
    ScriptHost host;
    VirtualClock clock;
    Program program;
    AppState& state;
};

TEST_F(SimulatedMountOnPty, TheMountHearsEveryByteAndAnswersTheSlew) {
    ASSERT_TRUE(state.simPty && state.simPty->ok()) << state.simPty->error();
    TelescopeSession session(state);
    ASSERT_TRUE(GoToObject(session.context(), 'm', 31));
    EXPECT_EQ(state.serialLink.objectInfoText, "M31 SIM OBJECT MAG 7.5");
    EXPECT_EQ(state.serialLink.replyText, "");
    ASSERT_TRUE(GoToCoordinates(session.context(), 12, 0, -60, 0));
    EXPECT_EQ(state.serialLink.replyText, "Object Below Horizon");

    const EquipmentRecord record = state.simEquipment->Record();
    EXPECT_EQ(record.lx200,
              (std::vector<std::string>{"#:LM 0031#", "#:LI#", "#:MS#", "#:Sr 12:00.0#",
                                        "#:Sd -60*00#", "#:LI#", "#:MS#"}));
    EXPECT_EQ(record.slews, 1u);
    // strayBytes of 0 shows that every byte arrived as part of a whole command.
    EXPECT_EQ(record.strayBytes, 0u);
    EXPECT_TRUE(host.messages().empty());
}

TEST_F(SimulatedMountOnPty, TheMountAndTheAoUnitAnswerBeforeGuiding) {
    ASSERT_TRUE(state.simPty && state.simPty->ok()) << state.simPty->error();
    state.settings.TelescopeInterface = 'l';
    EXPECT_TRUE(GuideRouteAnswers(state, false));
    state.settings.AoPort = 3;
    EXPECT_TRUE(GuideRouteAnswers(state, true));
    EXPECT_TRUE(host.messages().empty()) << host.messages().front();
    // Only the mount's probe appears among the LX200 commands.
    EXPECT_EQ(state.simEquipment->Record().lx200, (std::vector<std::string>{"#:GR#"}));
}

// Hands the test's own simulated camera to the link.
class OneCamera final : public DeviceEnumeration {
  public:
    // Holds a reference only, so the camera must outlive this enumeration and every transport it
    // opens. Index 0 is the only device, and the expected product id matches the pid in its path.
    explicit OneCamera(SimulatedCamera& camera) : camera_(camera) {}
    bool Begin() override { return true; }
    bool Exists(int index) override { return index == 0; }
    std::optional<std::string> DevicePath(int) override { return "sim#vid_0000&pid_0001#one"; }
    std::unique_ptr<CameraTransport> Open(int) override {
        // Each transport passes writes and timed reads straight to the shared camera, so the test
        // sees the same sky and equipment as the link.
        struct Forward final : CameraTransport {
            explicit Forward(SimulatedCamera& c) : camera(c) {}
            TransferResult Write(std::span<const uint8_t> r) override { return camera.Write(r); }
            TransferResult Read(std::span<uint8_t> into, uint32_t t) override {
                return camera.Read(into, t);
            }
            SimulatedCamera& camera;
        };
        return std::make_unique<Forward>(camera_);
    }
    DeviceAttributes Attributes(int) override { return {0, 1}; }
    std::optional<std::u16string> Manufacturer(int) override { return u"sim"; }
    std::optional<std::u16string> Product(int) override { return u"sim"; }
    void End() override {}
    std::string ExpectedProductId() const override { return "0001"; }

  private:
    SimulatedCamera& camera_;
};

// The brightness-weighted centre of what stands above the sky in the image frame.
std::pair<double, double> Centre(const FrameStore& frames, double floor) {
    // Each pixel's excess over floor weights its coordinates, and pixels at or below floor are
    // skipped. The result is the weighted mean position in pixels.
    const FrameGeometry& g = frames.Geometry;
    double sum = 0, sx = 0, sy = 0;
    for (int32_t y = 0; y < g.Height; ++y) {
        for (int32_t x = 0; x < g.Width; ++x) {
            const double v = frames.ImageFrame()[static_cast<std::size_t>(y) * g.Width + x] - floor;
            if (v <= 0)
                continue;
            sum += v;
            sx += v * x;
            sy += v * y;
        }
    }
    return {sx / sum, sy / sum};
}

TEST(SimulatedMount, GuidePortPulsesMoveTheMountAndTheStar) {
    test::TempDir dir;
    ScriptHost host;
    VirtualClock clock;
    SimOptions options;
    options.sky.noise = false;
    options.sky.hotPixels = 0;
    // The noise and hot pixels are turned off above, so only the star stands above the floor.
    options.mount = {0, 0, 0, 0, 0, 1};
    auto equipment = std::make_shared<SimEquipment>(clock, options.equipment);
    SimulatedCamera camera(clock, options, equipment);
    // A single bright star, placed away from the frame edges.
    camera.mainSky().SetStars({SimStar{600.5, 500.5, 200'000.0, 1, 1}});
    AppState state(host, clock, DataRoot(dir.path()), std::make_unique<OneCamera>(camera));
    DeviceTable table;
    ASSERT_EQ(state.cameraLink.Discover(host, {}, table), LinkStatus::Ok);
    state.settings.TelescopeInterface = 'b';
    CameraContext cameraContext{state.cameraLink, host, clock};
    MainReadout readout;
    readout.exposureMs = 500;
    // The sky floor: bias and half a second of background.
    const double floor = 200 + 30 * 0.5 + 50;

    ASSERT_EQ(TakeMainExposure(cameraContext, state.frames, readout), LinkStatus::Ok);
    const auto before = Centre(state.frames, floor);
    TelescopeSession session(state);
    GuidePulse(session.context(), 'w', 2000);  // guide rate 6 px/s: 12 px towards -x
    GuidePulse(session.context(), 'n', 1000);  // 6 px towards +y
    // The equipment's accumulated shift is exact. The measured centroid must then follow it to
    // within 0.3 px on each axis.
    const SkyShift moved = equipment->Shift();
    EXPECT_DOUBLE_EQ(moved.x, -12.0);
    EXPECT_DOUBLE_EQ(moved.y, 6.0);
    ASSERT_EQ(TakeMainExposure(cameraContext, state.frames, readout), LinkStatus::Ok);
    const auto after = Centre(state.frames, floor);
    EXPECT_NEAR(after.first - before.first, -12.0, 0.3);
    EXPECT_NEAR(after.second - before.second, 6.0, 0.3);
}

}  // namespace
}  // namespace qdm
