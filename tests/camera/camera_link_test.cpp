/*
 * Tests CameraLink discovery, the locks shared between programs, its state machine and how failed
 * transfers are shown and reported, all driven through FakeEnumeration on a virtual clock. Make
 * rebuilds the link over a fresh map of fake interfaces keyed by index and keeps a non-owning
 * pointer to the fake; Discover passes the fixture's shared host and device table. Most tests loop
 * over case tables and call Make in every case, so each case starts from a new link and a new
 * fake. The host's record is cleared wherever messages are compared.
 */
#include "camera/camera_link.h"

#include <gtest/gtest.h>

#include "camera/fake_camera.h"
#include "cli/script_host.h"
#include "support/test_support.h"

namespace qdm {
namespace {

using test::FakeEnumeration;
using test::FakeInterface;
using test::PathWith;

// `fake` points into the enumeration that `link` owns; calling Make again replaces `link`, which
// destroys the old link and the enumeration the pointer referred to.
struct LinkFixture : ::testing::Test {
    LinkFixture() = default;
    // Builds the link over `interfaces`; `fake` stays reachable for the checks.
    CameraLink& Make(std::map<int, FakeInterface> interfaces, std::string expected = "abcd") {
        auto e = std::make_unique<FakeEnumeration>(clock, std::move(interfaces), expected);
        fake = e.get();
        link = std::make_unique<CameraLink>(std::move(e));
        return *link;
    }
    // `table` belongs to the fixture, so within one test it carries over from one case to the
    // next.
    LinkStatus Discover(DiscoveryOptions options = {}) {
        return link->Discover(host, options, table);
    }

    VirtualClock clock;
    ScriptHost host;
    DeviceTable table;
    FakeEnumeration* fake = nullptr;
    std::unique_ptr<CameraLink> link;
};

// The exact record expected from any discovery that finds no camera.
const std::vector<std::string> kNotFound = {"USB REZUZ device not found"};

// Rules shown by the cases: the handle is 100 plus the accepted index, the identifier comparison
// is case-sensitive, a later accepted interface replaces an earlier one, and the ignore flag
// accepts any product.
TEST_F(LinkFixture, AcceptRulesOfDiscovery) {
    struct Case {
        const char* what;
        std::map<int, FakeInterface> interfaces;
        bool ignoreVidPid;
        LinkStatus status;
        int handle;  // 100 + the index of the interface that became the camera, 0 none
        std::vector<std::string> messages;
    };
    const FakeInterface ours{PathWith("04d8", "abcd")};
    const FakeInterface other{PathWith("04d8", "1234")};
    const FakeInterface upper{PathWith("04d8", "ABCD")};
    // Tracing "gaps are skipped": index 3 holds another product and is passed over, index 7
    // matches, so the handle is 100 + 7 = 107.
    const Case cases[] = {
        {"another product only", {{0, other}}, false, LinkStatus::NotFound, 0, kNotFound},
        {"another product, ignore on", {{0, other}}, true, LinkStatus::Ok, 100, {}},
        {"the case of the identifier counts",
         {{0, upper}},
         false,
         LinkStatus::NotFound,
         0,
         kNotFound},
        {"gaps are skipped", {{3, other}, {7, ours}}, false, LinkStatus::Ok, 107, {}},
        {"the last accepted wins", {{2, ours}, {5, ours}}, false, LinkStatus::Ok, 105, {}},
        {"ignore on takes every index", {{2, ours}, {9, other}}, true, LinkStatus::Ok, 109, {}},
        {"index 20 is never seen", {{20, ours}}, false, LinkStatus::NotFound, 0, kNotFound},
        {"nothing there", {}, false, LinkStatus::NotFound, 0, kNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.ClearRecord();
        Make(c.interfaces);
        // The second option is the found report; it stays off so the only messages are failures.
        EXPECT_EQ(Discover({c.ignoreVidPid, false}), c.status);
        EXPECT_EQ(link->CameraHandle(), c.handle);
        EXPECT_EQ(link->CameraPresent(), c.handle != 0);
        EXPECT_EQ(host.messages(), c.messages);
        // Every case asks exactly indices 0 to 19, even when a camera turns up early, which is why
        // index 20 is never found.
        EXPECT_EQ(fake->asked.size(), 20u);
        EXPECT_EQ(fake->asked.back(), 19);
    }
}

// When index 5 replaces index 2, the interface opened at 2 is closed at once; the kept one closes
// only through Close.
TEST_F(LinkFixture, ReplacedInterfacesAreClosed) {
    const FakeInterface ours{PathWith("04d8", "abcd")};
    Make({{2, ours}, {5, ours}});
    ASSERT_EQ(Discover(), LinkStatus::Ok);
    EXPECT_TRUE(fake->opened.at(2)->closed);
    EXPECT_FALSE(fake->opened.at(5)->closed);
    link->Close();
    EXPECT_TRUE(fake->opened.at(5)->closed);
}

// The table is indexed by interface index. A missing manufacturer is shown as "- not present -",
// and ids come from the attributes. An index nothing answered at keeps vendor id 0. The id texts
// come from the path of the last accepted interface, b, not from a's attributes.
TEST_F(LinkFixture, DeviceTableAndIdentifierTexts) {
    FakeInterface a{PathWith("04d8", "abcd")};
    a.manufacturer = std::nullopt;
    a.attributes = {0x04d8, 0xabcd};
    FakeInterface b{PathWith("1a2b", "abcd")};
    // Only the low byte of each character is kept, up to the first zero.
    b.manufacturer = std::u16string(u"\u0141b\u0263") + u'\0' + u"tail";
    b.product = u"R4C";
    Make({{1, a}, {4, b}});
    ASSERT_EQ(Discover(), LinkStatus::Ok);
    EXPECT_EQ(table[1].manufacturer, "- not present -");
    EXPECT_EQ(table[1].vendorId, 0x04d8);
    EXPECT_EQ(table[1].productId, 0xabcd);
    EXPECT_EQ(table[4].manufacturer, "Abc");
    EXPECT_EQ(table[4].product, "R4C");
    EXPECT_EQ(table[0].vendorId, 0);
    EXPECT_EQ(link->VendorIdText(), "1a2b");
    EXPECT_EQ(link->ProductIdText(), "abcd");
}

// Each failure shows exactly one message. A missing list or system name leaves the link Absent,
// while a failed open leaves it Present.
TEST_F(LinkFixture, DiscoveryFailuresAndTheirMessages) {
    struct Case {
        const char* what;
        FakeInterface interface;
        bool listAvailable;
        LinkStatus status;
        LinkState state;
        std::string message;
    };
    FakeInterface noName{std::nullopt};
    FakeInterface noOpen{PathWith("04d8", "abcd")};
    noOpen.opens = false;
    const Case cases[] = {
        {"no device list", FakeInterface{PathWith("04d8", "abcd")}, false,
         LinkStatus::ListUnavailable, LinkState::Absent, "Could not attach to PnP node"},
        {"no system name", noName, true, LinkStatus::NoSystemName, LinkState::Absent,
         "Could not find the system name for this HID device"},
        {"cannot open", noOpen, true, LinkStatus::OpenFailed, LinkState::Present,
         "Could not open HID device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.ClearRecord();
        Make({{0, c.interface}});
        // Set after Make, because Make builds a new fake on every case.
        fake->listAvailable = c.listAvailable;
        EXPECT_EQ(Discover(), c.status);
        EXPECT_EQ(link->state(), c.state);
        EXPECT_FALSE(link->CameraPresent());
        EXPECT_EQ(host.messages(), std::vector<std::string>{c.message});
    }
}

// One camera, one program: a camera another program holds is never opened, the refusal names
// the holder, another free camera is taken instead, and a dead handle lets the camera go.
TEST_F(LinkFixture, ProgramsTakeTurnsAtACamera) {
    // Set to a fresh temporary directory here and unset at the end, so lock state from outside the
    // test cannot interfere.
    test::TempDir locks;
    ::setenv("QDM_R4C_LOCK_DIR", locks.path().c_str(), 1);
    FakeInterface held{PathWith("04d8", "abcd")};
    held.lockName = "usb-001-004";
    // The two interfaces differ only in lockName, so which one is refused depends on the lock
    // alone.
    FakeInterface free = held;
    free.lockName = "usb-001-005";
    // The other program's link.
    ScriptHost otherHost;
    auto otherFake =
        std::make_unique<FakeEnumeration>(clock, std::map<int, FakeInterface>{{0, held}});
    FakeEnumeration& other = *otherFake;
    CameraLink otherLink(std::move(otherFake));
    // The other link takes `held` first, through its own host and enumeration.
    ASSERT_EQ(otherLink.Discover(otherHost, {}, table), LinkStatus::Ok);

    Make({{0, held}});
    EXPECT_EQ(Discover(), LinkStatus::InUse);
    EXPECT_EQ(link->state(), LinkState::Present);
    EXPECT_TRUE(fake->opened.empty());
    // Both links run in this one process, so the named holder is this program with its own pid.
    const std::string self = std::string(program_invocation_short_name) + " (process " +
                             std::to_string(::getpid()) + ")";
    EXPECT_EQ(host.messages(), std::vector<std::string>{"The camera is in use by " + self});

    // The held camera is skipped whichever index it takes: free at 5 gives 105, free at 2 gives
    // 102. Close after each case releases the free camera for the next one.
    for (const auto& [interfaces, handle] :
         {std::pair{std::map<int, FakeInterface>{{2, held}, {5, free}}, 105},
          std::pair{std::map<int, FakeInterface>{{2, free}, {5, held}}, 102}}) {
        Make(interfaces);
        EXPECT_EQ(Discover(), LinkStatus::Ok);
        EXPECT_EQ(link->CameraHandle(), handle);
        link->Close();
    }

    // The other program's camera goes away: its dead handle no longer holds the camera.
    other.opened.at(0)->nextWrite = {TransferStatus::Disconnected, 19, 0};
    const uint8_t request[8] = {};
    otherLink.Write(otherHost, request);
    ASSERT_EQ(otherLink.state(), LinkState::Failed);
    Make({{0, held}});
    EXPECT_EQ(Discover(), LinkStatus::Ok);
    // Now this one holds it until it closes.
    EXPECT_EQ(otherLink.Discover(otherHost, {}, table), LinkStatus::InUse);
    link->Close();
    EXPECT_EQ(otherLink.Discover(otherHost, {}, table), LinkStatus::Ok);
    ::unsetenv("QDM_R4C_LOCK_DIR");
}

TEST_F(LinkFixture, FoundReportWhenAsked) {
    Make({{3, FakeInterface{PathWith("04d8", "abcd")}}});
    ASSERT_EQ(Discover({false, true}), LinkStatus::Ok);
    ASSERT_EQ(host.messages().size(), 1u);
    const std::string& m = host.messages()[0];
    // rfind from position 0 is a prefix check; 103 is the handle of index 3.
    EXPECT_EQ(m.rfind("Camera Found, \nREZUZ =    103\nO/S = ", 0), 0u) << m;
    // The last 11 characters, so the report ends with the product id line.
    EXPECT_EQ(m.substr(m.size() - 11), "\nPID = abcd");
}

// Every call in every state: the forbidden ones answer with their own status, show nothing and
// never reach a device.
TEST_F(LinkFixture, EveryCallInEveryState) {
    // Absent, Present, Open and Failed are each reached through real calls before the call under
    // test.
    enum class Call { Discover, Write, Read, Close };
    struct Case {
        LinkState state;
        Call call;
        LinkStatus status;
        LinkState after;
    };
    const Case cases[] = {
        {LinkState::Absent, Call::Write, LinkStatus::NoCamera, LinkState::Absent},
        {LinkState::Absent, Call::Read, LinkStatus::NoCamera, LinkState::Absent},
        {LinkState::Absent, Call::Close, LinkStatus::NoCamera, LinkState::Absent},
        {LinkState::Absent, Call::Discover, LinkStatus::Ok, LinkState::Open},
        {LinkState::Present, Call::Write, LinkStatus::NotOpened, LinkState::Present},
        {LinkState::Present, Call::Read, LinkStatus::NotOpened, LinkState::Present},
        {LinkState::Present, Call::Close, LinkStatus::NotOpened, LinkState::Present},
        {LinkState::Present, Call::Discover, LinkStatus::Ok, LinkState::Open},
        {LinkState::Open, Call::Discover, LinkStatus::AlreadyOpen, LinkState::Open},
        {LinkState::Open, Call::Write, LinkStatus::Ok, LinkState::Open},
        {LinkState::Open, Call::Read, LinkStatus::Ok, LinkState::Open},
        {LinkState::Open, Call::Close, LinkStatus::Ok, LinkState::Absent},
        {LinkState::Failed, Call::Write, LinkStatus::LinkFailed, LinkState::Failed},
        {LinkState::Failed, Call::Read, LinkStatus::LinkFailed, LinkState::Failed},
        {LinkState::Failed, Call::Close, LinkStatus::Ok, LinkState::Absent},
        {LinkState::Failed, Call::Discover, LinkStatus::Ok, LinkState::Open},
    };
    const uint8_t block[8] = {0x40, 1, 0, 0, 0, 0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << static_cast<int>(c.state) << " call "
                                        << static_cast<int>(c.call));
        Make({{0, FakeInterface{PathWith("04d8", "abcd")}}});
        // Present is reached by a discovery that finds the interface but cannot open it.
        fake->at(0).opens = c.state != LinkState::Present;
        if (c.state != LinkState::Absent)
            Discover();
        // Failed is reached through a disconnected write on an opened link.
        if (c.state == LinkState::Failed) {
            fake->opened.at(0)->nextWrite = {TransferStatus::Disconnected, 19, 0};
            link->Write(host, block);
        }
        ASSERT_EQ(link->state(), c.state);
        // From here on the camera is there and opens; whatever reaches it is logged.
        fake->at(0).opens = true;
        // Nothing was ever opened in Absent or Present, so `before` is null there and no transfer
        // counts are compared.
        const auto before = fake->opened.count(0) ? fake->opened.at(0) : nullptr;
        const std::size_t writes = before ? before->writes.size() : 0;
        const std::size_t reads = before ? before->reads.size() : 0;
        // Cleared so the check below sees only the indices this call asks.
        fake->asked.clear();
        host.ClearRecord();
        LinkStatus status = LinkStatus::Ok;
        switch (c.call) {
            case Call::Discover:
                status = Discover();
                break;
            case Call::Write:
                status = link->Write(host, block);
                break;
            case Call::Read:
                status = link->Read(host, 16, 1000);
                break;
            case Call::Close:
                status = link->Close();
                break;
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(link->state(), c.after);
        EXPECT_EQ(link->CameraPresent(), c.after == LinkState::Open);
        // No case shows a message, including the allowed transfers and the setup's failed write,
        // whose message was cleared.
        EXPECT_TRUE(host.messages().empty());
        const bool allowed = c.status == LinkStatus::Ok;
        // A refused call leaves the logged writes and reads unchanged.
        if (!allowed && before) {
            EXPECT_EQ(before->writes.size(), writes);
            EXPECT_EQ(before->reads.size(), reads);
        }
        if (c.call == Call::Discover) {
            // Only a refused Discover (AlreadyOpen) asks no index at all.
            EXPECT_EQ(fake->asked.empty(), !allowed);
        }
    }
}

TEST_F(LinkFixture, FailedTransfersAreShownAndReportedAsFailures) {
    const std::string writeText = "Could not write REZUZ Output - try rebooting USB device";
    auto readText = [](int code) {
        return "Error " + std::to_string(code) + " trying to read REZUZ data from USB\n";
    };
    struct Case {
        const char* what;
        TransferResult write;
        std::optional<TransferResult> read;
        LinkStatus writeStatus;
        LinkStatus readStatus;
        std::vector<std::string> messages;
        LinkState after;
    };
    // A failed write is shown but leaves the link Open, and the read after it is still issued.
    // Short reads and too few bytes are shown with 5, a time-out with 110, and a disconnect with
    // its own code, which also moves the link to Failed.
    const Case cases[] = {
        {"write refused, read still issued",
         {TransferStatus::Failed, 5, 0},
         std::nullopt,
         LinkStatus::WriteFailed,
         LinkStatus::Ok,
         {writeText},
         LinkState::Open},
        {"read refused",
         {},
         TransferResult{TransferStatus::Failed, 32, 0},
         LinkStatus::Ok,
         LinkStatus::ReadFailed,
         {readText(32)},
         LinkState::Open},
        {"short read",
         {},
         TransferResult{TransferStatus::Short, 0, 8},
         LinkStatus::Ok,
         LinkStatus::ReadFailed,
         {readText(5)},
         LinkState::Open},
        {"fewer bytes reported as whole",
         {},
         TransferResult{TransferStatus::Ok, 0, 3},
         LinkStatus::Ok,
         LinkStatus::ReadFailed,
         {readText(5)},
         LinkState::Open},
        {"time-out",
         {},
         TransferResult{TransferStatus::TimedOut, 0, 0},
         LinkStatus::Ok,
         LinkStatus::ReadFailed,
         {readText(110)},
         LinkState::Open},
        {"device gone",
         {},
         TransferResult{TransferStatus::Disconnected, 19, 0},
         LinkStatus::Ok,
         LinkStatus::ReadFailed,
         {readText(19)},
         LinkState::Failed},
    };
    // 18 bytes, the first two set and the rest zero.
    const uint8_t block[18] = {0x40, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make({{0, FakeInterface{PathWith("04d8", "abcd")}}});
        ASSERT_EQ(Discover(), LinkStatus::Ok);
        auto log = fake->opened.at(0);
        // A read left as nullopt takes the fake's default reply.
        log->nextWrite = c.write;
        log->nextRead = c.read;
        host.ClearRecord();
        EXPECT_EQ(link->Write(host, block), c.writeStatus);
        EXPECT_EQ(link->Read(host, 16, 500), c.readStatus);
        // Exactly one read reaches the device in every case, even after a failed write.
        EXPECT_EQ(log->reads.size(), 1u);
        EXPECT_EQ(host.messages(), c.messages);
        EXPECT_EQ(link->state(), c.after);
    }
}

// A serial port's reply is as long as the equipment's answer: fewer bytes than asked for are the
// reply, where the pixel data above refuses them; a failure is still shown and refused.
TEST_F(LinkFixture, ASerialReplyIsTakenAsFarAsItCame) {
    // ReadUpTo accepts Short and shorter Ok results as the reply and reports how many bytes came.
    // Failed and TimedOut are refused, show one message and deliver 0, even when the time-out
    // reports 4 bytes.
    struct Case {
        const char* what;
        TransferResult read;
        LinkStatus status;
        std::size_t delivered;
        bool shown;
    };
    const Case cases[] = {
        {"whole", {TransferStatus::Ok, 0, 33}, LinkStatus::Ok, 33, false},
        {"short", {TransferStatus::Short, 5, 19}, LinkStatus::Ok, 19, false},
        {"fewer reported as whole", {TransferStatus::Ok, 0, 3}, LinkStatus::Ok, 3, false},
        {"nothing came", {TransferStatus::Short, 5, 0}, LinkStatus::Ok, 0, false},
        {"refused", {TransferStatus::Failed, 32, 0}, LinkStatus::ReadFailed, 0, true},
        {"time-out", {TransferStatus::TimedOut, 0, 4}, LinkStatus::ReadFailed, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make({{0, FakeInterface{PathWith("04d8", "abcd")}}});
        ASSERT_EQ(Discover(), LinkStatus::Ok);
        fake->opened.at(0)->nextRead = c.read;
        host.ClearRecord();
        // 99 is a sentinel, so even the cases expecting 0 prove that ReadUpTo writes `delivered`.
        std::size_t delivered = 99;
        EXPECT_EQ(link->ReadUpTo(host, 33, 1000, delivered), c.status);
        EXPECT_EQ(delivered, c.delivered);
        EXPECT_EQ(host.messages().size(), c.shown ? 1u : 0u);
    }
}

}  // namespace
}  // namespace qdm
