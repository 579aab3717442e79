/*
 * Runs whole batch scripts through RunBatch and checks their exit status and output text. Batch
 * prefixes every script with the temp root, the simulated camera and the virtual clock, and
 * captures both streams. Commands in one script are separated by "--". For the PC-port tests, a
 * serial-ports.txt file in the root maps COM names to device paths. PtyMount supplies such a path:
 * a pseudo-terminal that either stays silent or answers every read with a fixed reply from its own
 * thread.
 */
#include "cli/telescope_batch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "cli/batch.h"
#include "support/test_support.h"

namespace qdm {
namespace {

// status is RunBatch's return value; out and err hold everything written to the two streams during
// that run.
struct BatchRun {
    int status;
    std::string out;
    std::string err;
};

// The fixed options come first and the test's own arguments after them, so a test cannot drop the
// simulated camera or the virtual clock.
BatchRun Batch(const std::string& root, std::vector<std::string> args) {
    std::vector<std::string> all = {"--root", root, "--camera", "sim", "--clock", "virtual"};
    all.insert(all.end(), args.begin(), args.end());
    std::ostringstream out, err;
    const int status = RunBatch(all, out, err);
    return {status, out.str(), err.str()};
}

// Each expected report line is found by substring search, so this checks that every command
// reported, but not the order of the reports.
TEST(TelescopeBatch, CommandsReportWhatTheySentAndWhere) {
    test::TempDir dir;
    const BatchRun r =
        Batch(dir.path(), {"telescope-pulse", "direction=e", "ms=500", "--", "filter-wheel",
                           "position=3", "route=com2", "--", "telescope-pulse", "direction=w",
                           "ms=300", "interface=socket", "--", "telescope-goto", "messier=31"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("pulse e 500 ms through camera serial port 0\n"), std::string::npos);
    EXPECT_NE(r.out.find("filter wheel to position 3 on camera serial port 0\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("pulse w 300 ms through the camera's guide port\n"), std::string::npos);
    // The simulated mount hangs on the camera's ports: its description comes back.
    EXPECT_NE(r.out.find("object = M31 SIM OBJECT MAG 7.5\n"), std::string::npos) << r.out;
}

// Every case must fail with status 1; the failure message prints c[0] and c[1], so each case needs
// at least two words.
TEST(TelescopeBatch, BadArgumentsAreRefused) {
    test::TempDir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"telescope-pulse", "direction=x", "ms=5"},
        {"telescope-pulse", "direction=n"},
        {"telescope-pulse", "direction=n", "ms=5", "ms=6"},
        {"telescope-move", "direction=n", "rate=warp"},
        {"telescope-goto", "messier=31", "cngc=2"},
        {"telescope-goto", "messier=10000"},
        {"telescope-goto", "ra=25:00", "dec=10:00"},
        {"telescope-goto", "ra=05:00"},
        {"filter-wheel", "position=8"},
        {"filter-wheel", "position=2", "com=8"},
        {"telescope-stop", "route=com3"},
    };
    for (const auto& c : cases) {
        const BatchRun r = Batch(dir.path(), c);
        EXPECT_EQ(r.status, 1) << c[0] << " " << c[1];
    }
}

// COM2 is mapped to a path inside the temp dir that is never created, so the port cannot be
// opened; both the report on out and the message on err are expected.
TEST(TelescopeBatch, APcPortThatCannotBeOpenedFailsTheCommand) {
    test::TempDir dir;
    const std::string map = "COM2=" + dir / "no-adapter" + "\n";
    test::WriteBytes(dir / "serial-ports.txt", {map.begin(), map.end()});
    const BatchRun r = Batch(dir.path(), {"telescope-stop", "route=pc", "com=2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("the PC port COM2 could not be opened"), std::string::npos);
    EXPECT_NE(r.err.find("Open Communications Failed"), std::string::npos);
}

// A mount on a pseudo-terminal held by the test: silent, or answering whatever it hears with
// `answer`.
class PtyMount {
  public:
    // Any failure in open, grant, unlock or ptsname_r leaves path_ empty, which the tests check
    // before use. O_NOCTTY keeps the pty from becoming the test process's controlling terminal.
    // The serving thread starts only with a non-empty answer and a known path, so a silent mount
    // never reads what it is sent.
    explicit PtyMount(std::string answer) : answer_(std::move(answer)) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0 &&
            ::ptsname_r(master_, name, sizeof name) == 0)
            path_ = name;
        if (!answer_.empty() && !path_.empty())
            thread_ = std::thread([this] { Serve(); });
    }
    // stop_ is set before the join, and Serve rechecks it at least every 20 ms poll, so the join
    // ends promptly; the fd is closed only after the thread has stopped using it.
    ~PtyMount() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (master_ >= 0)
            ::close(master_);
    }
    const std::string& path() const { return path_; }

  private:
    // Each successful read of up to 256 bytes triggers one complete write of answer_, so a query
    // that arrives in two reads gets two answers. Errors and timeouts just loop back to the stop
    // check.
    void Serve() {
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
                continue;
            char buffer[256];
            if (::read(master_, buffer, sizeof buffer) <= 0)
                continue;
            if (::write(master_, answer_.data(), answer_.size()) < 0)
                continue;
        }
    }
    int master_ = -1;
    std::string path_;
    std::string answer_;
    // Atomic because the destructor writes it on the test thread while Serve reads it on its own
    // thread.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A mount that never answers the go-to has not been told to slew: the command fails. One that
// answers with control characters has them shown escaped, never sent to the terminal.
TEST(TelescopeBatch, ASilentMountFailsTheGoToAndAHostileOneIsShownEscaped) {
    PtyMount silent("");
    // The literal is split after "\x07" because a hex escape absorbs every following hex digit:
    // "\x07Evil" would read as the single character \x07E followed by "vil".
    PtyMount hostile(
        "1\x1b[2J\x07"
        "Evil#");
    ASSERT_FALSE(silent.path().empty());
    ASSERT_FALSE(hostile.path().empty());
    test::TempDir dir;
    const std::string map = "COM2=" + silent.path() + "\nCOM3=" + hostile.path() + "\n";
    test::WriteBytes(dir / "serial-ports.txt", {map.begin(), map.end()});
    const BatchRun quiet = Batch(dir.path(), {"telescope-goto", "messier=31", "route=pc", "com=2"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_NE(quiet.out.find("the mount on PC port COM2 did not answer the slew"),
              std::string::npos)
        << quiet.out;
    // A silent mount must produce no "slew reply" line at all, not an empty one.
    EXPECT_EQ(quiet.out.find("slew reply"), std::string::npos);

    const BatchRun evil = Batch(dir.path(), {"telescope-goto", "messier=31", "route=pc", "com=3"});
    EXPECT_EQ(evil.status, 0) << evil.err;
    EXPECT_NE(evil.out.find("object = 1\\x1B[2J\\x07Evil\n"), std::string::npos) << evil.out;
    EXPECT_NE(evil.out.find("slew reply = \"\\x1B[2J\\x07Evil\""), std::string::npos) << evil.out;
    // Every byte of both streams must be a newline or printable ASCII; a signed char holding a
    // high byte is negative and fails the check too.
    for (const char c : evil.out + evil.err)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << static_cast<int>(c);
}

// "--sim pty=1" puts the program's own simulated mount on a pseudo-terminal; the second go-to
// gives no route and still expects the below-horizon reply.
TEST(TelescopeBatch, TheSimulatedMountAnswersOverItsPseudoTerminal) {
    test::TempDir dir;
    const BatchRun r =
        Batch(dir.path(), {"--sim", "pty=1", "telescope-goto", "star=906", "route=pc", "com=7",
                           "--", "telescope-goto", "ra=01:00", "dec=-50:00"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("object = Saturn PLANET\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("slew reply = \"Object Below Horizon\"\n"), std::string::npos);
}

}  // namespace
}  // namespace qdm
