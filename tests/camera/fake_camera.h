#pragma once
// A fake enumeration of interfaces and a transport that records what it was sent, for tests of
// the link and the requests without hardware.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera/camera_link.h"
#include "platform/clock.h"

namespace qdm::test {

struct SentBlock {
    std::vector<uint8_t> bytes;
    uint32_t atMs;
};

// What the recording transport saw, shared with the test after the link took the transport.
struct TransportLog {
    std::vector<SentBlock> writes;
    std::vector<std::size_t> reads;
    TransferResult nextWrite;                // status of the following writes
    std::optional<TransferResult> nextRead;  // status of the following reads (default: whole)
    uint8_t fill = 0x5A;                     // what a whole read delivers
    bool closed = false;
    std::vector<int> replyCodes() const {
        std::vector<int> codes;
        for (const auto& w : writes)
            codes.push_back(w.bytes.at(1));
        return codes;
    }
};

class RecordingTransport final : public CameraTransport {
  public:
    RecordingTransport(std::shared_ptr<TransportLog> log, Clock& clock)
        : log_(std::move(log)), clock_(clock) {}
    ~RecordingTransport() override { log_->closed = true; }
    TransferResult Write(std::span<const uint8_t> request) override {
        log_->writes.push_back({{request.begin(), request.end()}, clock_.Milliseconds()});
        TransferResult r = log_->nextWrite;
        if (r.status == TransferStatus::Ok)
            r.count = request.size();
        return r;
    }
    TransferResult Read(std::span<uint8_t> into, uint32_t timeoutMs) override {
        (void)timeoutMs;
        log_->reads.push_back(into.size());
        if (log_->nextRead)
            return *log_->nextRead;
        std::fill(into.begin(), into.end(), log_->fill);
        return {TransferStatus::Ok, 0, into.size()};
    }

  private:
    std::shared_ptr<TransportLog> log_;
    Clock& clock_;
};

// One interface as the fake enumeration offers it.
struct FakeInterface {
    std::optional<std::string> path;  // nothing: the system name cannot be fetched
    bool opens = true;
    std::optional<std::u16string> manufacturer = u"Maker";
    std::u16string product = u"Camera";
    DeviceAttributes attributes{0x1111, 0x2222};
    std::string lockName{};  // empty: programs do not take turns at it
};

class FakeEnumeration final : public DeviceEnumeration {
  public:
    FakeEnumeration(Clock& clock, std::map<int, FakeInterface> interfaces,
                    std::string expected = "abcd")
        : clock_(clock), interfaces_(std::move(interfaces)), expected_(std::move(expected)) {}

    bool listAvailable = true;
    std::vector<int> asked;  // every index Exists() was asked about
    // The log of each opened interface's transport, by index.
    std::map<int, std::shared_ptr<TransportLog>> opened;

    FakeInterface& at(int index) { return interfaces_.at(index); }

    bool Begin() override { return listAvailable; }
    bool Exists(int index) override {
        asked.push_back(index);
        return interfaces_.count(index) != 0;
    }
    std::optional<std::string> DevicePath(int index) override { return interfaces_[index].path; }
    std::unique_ptr<CameraTransport> Open(int index) override {
        if (!interfaces_[index].opens)
            return nullptr;
        auto log = std::make_shared<TransportLog>();
        opened[index] = log;
        return std::make_unique<RecordingTransport>(log, clock_);
    }
    DeviceAttributes Attributes(int index) override { return interfaces_[index].attributes; }
    std::optional<std::u16string> Manufacturer(int index) override {
        return interfaces_[index].manufacturer;
    }
    std::optional<std::u16string> Product(int index) override { return interfaces_[index].product; }
    void End() override {}
    std::string ExpectedProductId() const override { return expected_; }
    int HandleNumber(int index) const override { return 100 + index; }
    std::string LockName(int index) const override {
        const auto found = interfaces_.find(index);
        return found == interfaces_.end() ? std::string() : found->second.lockName;
    }

  private:
    Clock& clock_;
    std::map<int, FakeInterface> interfaces_;
    std::string expected_;
};

inline std::string PathWith(const std::string& vid, const std::string& pid) {
    return "\\\\?\\hid#vid_" + vid + "&pid_" + pid + "#7&1a2b&0&0000";
}

}  // namespace qdm::test
