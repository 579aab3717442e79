// Fuzz target for the camera link and every readout, focus and guider decoding path, over a
// transport whose every answer comes from the input: the interfaces discovery finds (their names,
// whether they open, their identifiers and texts), then for each operation the status and byte
// count of each write and read and the bytes a read delivers.
//
// Input: the discovery answers, then up to kMostOperations operations, each a byte choosing it
// and its parameters; the transfer answers are taken from the bytes that follow as they are
// needed, and the bytes left over are the reply (repeated to the reply's length).
//
// Properties:
//   - An operation that does not return Ok leaves the frames as they were: the image, the guider
//     frames, the focus frame and the readout bookkeeping.
//   - A focus exposure never touches the current image, whatever it returns.
//
// --make-seeds DIR writes seed inputs: each operation with whole transfers, and with a failed,
// short and timed-out read.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camera/camera_commands.h"
#include "camera/camera_link.h"
#include "camera/camera_transport.h"
#include "fuzz_support.h"

namespace qdm::fuzz {
namespace {

constexpr int kMostOperations = 6;

// Mostly whole transfers, so that the operations get past their first request.
TransferResult Answer(Feed& feed, std::size_t wanted) {
    const uint8_t b = feed.Byte();
    switch (b % 16) {
        case 12:
            return {TransferStatus::Failed, 5, 0};
        case 13:
            return {TransferStatus::Short, 0, wanted == 0 ? 0 : feed.Word() % wanted};
        case 14:
            return {TransferStatus::TimedOut, 110, 0};
        case 15:
            return {TransferStatus::Disconnected, 19, 0};
        default:
            return {TransferStatus::Ok, 0, wanted};
    }
}

class FedTransport final : public CameraTransport {
  public:
    explicit FedTransport(Feed& feed) : feed_(feed) {}
    TransferResult Write(std::span<const uint8_t> request) override {
        return Answer(feed_, request.size());
    }
    TransferResult Read(std::span<uint8_t> into, uint32_t) override {
        const TransferResult r = Answer(feed_, into.size());
        // A failed read may leave anything in the buffer: the link must not use it.
        feed_.Fill(r.status == TransferStatus::Ok ? into
                                                  : into.first(std::min(into.size(), r.count)));
        return r;
    }

  private:
    Feed& feed_;
};

struct FedInterface {
    std::optional<std::string> path;
    bool opens = true;
    DeviceAttributes attributes;
    std::optional<std::u16string> manufacturer;
    std::u16string product;
};

std::u16string Wide(const std::string& text) {
    return {text.begin(), text.end()};
}

class FedEnumeration final : public DeviceEnumeration {
  public:
    explicit FedEnumeration(Feed& feed) : feed_(feed) {}
    // The interfaces of this input: the first a camera unless the input says otherwise.
    void Take() {
        interfaces_.clear();
        const uint8_t shape = feed_.Byte();
        listAvailable_ = (shape & 0x80) == 0;
        const int count = 1 + (shape & 3);
        for (int i = 0; i < count; ++i) {
            FedInterface f;
            const uint8_t kind = feed_.Byte();
            if ((kind & 3) == 0)
                f.path = "\\\\?\\hid#vid_04d8&pid_abcd#7&1a2b&0&0000";
            else if ((kind & 3) == 1)
                f.path = feed_.Text(48);
            f.opens = (kind & 4) == 0;
            f.attributes = {feed_.Word(), feed_.Word()};
            if ((kind & 8) == 0)
                f.manufacturer = Wide(feed_.Text(24));
            f.product = Wide(feed_.Text(24));
            interfaces_[(kind >> 4) % kDeviceTableEntries] = f;
        }
    }

    bool Begin() override { return listAvailable_; }
    bool Exists(int index) override { return interfaces_.count(index) != 0; }
    std::optional<std::string> DevicePath(int index) override { return interfaces_[index].path; }
    std::unique_ptr<CameraTransport> Open(int index) override {
        if (!interfaces_[index].opens)
            return nullptr;
        return std::make_unique<FedTransport>(feed_);
    }
    DeviceAttributes Attributes(int index) override { return interfaces_[index].attributes; }
    std::optional<std::u16string> Manufacturer(int index) override {
        return interfaces_[index].manufacturer;
    }
    std::optional<std::u16string> Product(int index) override { return interfaces_[index].product; }
    void End() override {}
    std::string ExpectedProductId() const override { return "abcd"; }

  private:
    Feed& feed_;
    bool listAvailable_ = true;
    std::map<int, FedInterface> interfaces_;
};

// What a refused operation must leave as it was.
struct FrameState {
    uint64_t image = 0;
    uint64_t guide = 0;
    uint64_t guide2 = 0;
    uint64_t focus = 0;
    int32_t width = 0;
    int32_t frameMode = 0;
    int32_t binnedMode = 0;
    int16_t readoutMode = 0;
    char modeCharacter = 0;
    char subFrameBinning = 0;

    static FrameState Of(const FrameStore& f) {
        return {DigestSamples(f.ImageFrame(), kFrameSamples),
                DigestSamples(f.GuideFrame(), kGuideSamples),
                DigestSamples(f.GuideFrame2(), kGuideSamples),
                DigestSamples(f.FocusFrame(), kFocusSamples),
                f.Geometry.Width,
                f.FrameMode,
                f.BinnedMode,
                f.ReadoutMode,
                f.ModeCharacter,
                f.SubFrameBinning};
    }
    bool operator==(const FrameState&) const = default;
};

enum Operation : uint8_t {
    kDiscover,
    kMainFrame,
    kMainExposure,
    kFocus,
    kGuideFrame,
    kGuider,
    kClearGuider,
    kClear,
    kOperations
};

struct Target {
    Feed feed;
    QuietHost host;
    VirtualClock clock;
    FrameStore frames;
    std::unique_ptr<CameraLink> link;

    void Run(const uint8_t* data, std::size_t size) {
        feed.Reset(data, size);
        auto enumeration = std::make_unique<FedEnumeration>(feed);
        enumeration->Take();
        link = std::make_unique<CameraLink>(std::move(enumeration));
        CameraContext camera{*link, host, clock};
        DeviceTable table;
        link->Discover(host, {(feed.Byte() & 1) != 0, (feed.Byte() & 1) != 0}, table);

        for (int n = 0; n < kMostOperations; ++n) {
            const uint8_t op = feed.Byte() % kOperations;
            const uint8_t a = feed.Byte();
            const uint8_t b = feed.Byte();
            const FrameState before = FrameState::Of(frames);
            LinkStatus status = LinkStatus::Ok;
            switch (op) {
                case kDiscover:
                    status = link->Discover(host, {(a & 1) != 0, (a & 2) != 0}, table);
                    break;
                case kMainFrame:
                case kMainExposure: {
                    MainReadout readout;
                    readout.readoutMode = static_cast<int16_t>(a % 7);
                    readout.subFrameChoice = static_cast<int16_t>(b % 6);
                    readout.subFrameCentre = {feed.Word() % 1500, feed.Word() % 1100};
                    readout.exposureMs = (b & 0x80) != 0 ? 1001 + (a & 7) : a;
                    status = op == kMainFrame ? ReadMainFrame(camera, frames, readout)
                                              : TakeMainExposure(camera, frames, readout);
                    break;
                }
                case kFocus:
                case kGuideFrame: {
                    FocusExposure focus;
                    focus.range = "qhtsm"[a % 5];
                    focus.value = 1 + (b & 3);
                    focus.focusOrigin = {feed.Word() % 1500, feed.Word() % 1100};
                    focus.binnedMode = (a & 0x40) != 0;
                    focus.binFocusFrame = (a & 0x80) != 0;
                    if (op == kFocus) {
                        FocusAnalysis analysis;
                        status = TakeFocusExposure(camera, frames, focus, analysis);
                        Require(FrameState::Of(frames).image == before.image,
                                "a focus exposure changed the current image");
                    } else {
                        status = TakeMainGuideFrame(camera, frames, focus, 10 + (b >> 4) % 8,
                                                    (b & 4) != 0);
                    }
                    break;
                }
                case kGuider: {
                    GuiderExposure guider;
                    guider.range = "qht"[a % 3];
                    guider.value = 1 + (b & 3);
                    guider.bin2x2 = (a & 0x10) != 0;
                    guider.clearCamera = (a & 0x20) != 0;
                    guider.cleaning.applyDark = (a & 0x40) != 0;
                    guider.cleaning.takingDark = (b & 0x40) != 0;
                    guider.cleaning.median = (a & 0x80) != 0;
                    status = TakeGuiderExposure(camera, frames, guider);
                    break;
                }
                case kClearGuider:
                    status = ClearGuider(camera, (a & 1) != 0);
                    break;
                default:
                    status = ClearSensor(camera);
                    break;
            }
            if (status != LinkStatus::Ok)
                Require(FrameState::Of(frames) == before,
                        "an operation that failed changed the frames");
        }
        link.reset();
    }
};

Target& TheTarget() {
    static Target target;
    return target;
}

void MakeSeeds(const std::string& folder) {
    // Discovery: one camera interface that opens, both options off.
    const std::vector<uint8_t> found = {0x00, 0x00, 0xd8, 0x04, 0xcd, 0xab, 0, 0, 0, 0};
    // Per operation: its byte, two parameters, and its transfers' answers (0: whole).
    const std::vector<std::vector<uint8_t>> operations = {
        {kMainFrame, 2, 2, 0, 0, 0, 0, 0, 0, 0},
        {kMainFrame, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {kMainFrame, 3, 0, 0, 0, 0, 0, 0, 0, 0},
        {kMainFrame, 4, 0, 0, 0, 0, 0, 0, 0, 0},
        {kMainFrame, 5, 3, 0, 0, 0, 0, 0, 0, 0},
        {kMainExposure, 2, 0x80, 0, 0, 0, 0, 0, 0},
        {kFocus, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {kGuideFrame, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {kGuider, 0x30, 0, 0, 0, 0, 0, 0},
        {kGuider, 0xc0, 0x40, 0, 0, 0, 0, 0},
        {kClearGuider, 1, 0, 0, 0},
        {kClear, 0, 0, 0, 0},
    };
    int n = 0;
    for (const auto& op : operations) {
        for (const uint8_t fault : {uint8_t{0}, uint8_t{12}, uint8_t{13}, uint8_t{14}}) {
            std::vector<uint8_t> seed = found;
            seed.insert(seed.end(), op.begin(), op.end());
            // The fault on the last answer the operation takes; the rest is the reply.
            seed.back() = fault;
            for (int i = 0; i < 64; ++i)
                seed.push_back(static_cast<uint8_t>(i * 37));
            WriteSeed(folder, "op" + std::to_string(n++), seed);
        }
    }
}

}  // namespace
}  // namespace qdm::fuzz

QDM_FUZZ_ENTRY_POINTS()
