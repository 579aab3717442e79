#include "cli/guide_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "cli/batch.h"
#include "cli/script_host.h"
#include "commands/program.h"
#include "platform/log_file.h"
#include "support/test_support.h"

namespace qdm {
namespace {

struct BatchRun {
    int status;
    std::string out;
    std::string err;
};

// The simulated mount drifts 0.15 px/s in x and 0.1 in y: left alone, the star would be five
// pixels away by the end of a thirty-cycle run.
BatchRun Batch(const std::string& root, std::vector<std::string> args,
               const std::string& moreSim = "") {
    std::vector<std::string> all = {
        "--root",  root,      "--camera", "sim",
        "--clock", "virtual", "--sim",    "drift-x=0.15,drift-y=0.1" + moreSim};
    all.insert(all.end(), args.begin(), args.end());
    std::ostringstream out, err;
    const int status = RunBatch(all, out, err);
    return {status, out.str(), err.str()};
}

struct LogLine {
    unsigned timeMs = 0;
    char phase = 0;
    double x = 0, y = 0, dx = 0, dy = 0;
    char xDir = 0, yDir = 0;
    int xAmount = 0, yAmount = 0;
};

// The log's cycle lines; every line that is not a "#" comment must parse whole.
std::vector<LogLine> ReadLog(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::vector<LogLine> lines;
    std::string text;
    while (std::getline(in, text)) {
        if (!text.empty() && text[0] == '#')
            continue;
        std::istringstream words(text);
        LogLine l;
        words >> l.timeMs >> l.phase >> l.x >> l.y >> l.dx >> l.dy >> l.xDir >> l.xAmount >>
            l.yDir >> l.yAmount;
        std::string rest;
        EXPECT_TRUE(!words.fail() && !(words >> rest)) << "unreadable line: " << text;
        lines.push_back(l);
    }
    return lines;
}

// Trains, then guides thirty cycles with the log, and checks that every line parses, the phases
// and times run in order and the star stays within 1.5 pixels of its reference.
// The pulse milliseconds (or AO steps) sent in each direction.
std::map<char, int> TrainGuideAndCheck(const char* kind, const std::vector<std::string>& between,
                                       const char* mode) {
    test::TempDir dir;
    const std::string log = dir / "guide.log";
    std::vector<std::string> args = {"set-program-defaults",
                                     "telescope-interface=autoguider-socket",
                                     "ignore-drift-less-than=0",
                                     "guide-mask-radius=15-pixels",
                                     "--",
                                     "guide-train",
                                     std::string("kind=") + kind,
                                     "--"};
    args.insert(args.end(), between.begin(), between.end());
    for (const std::string a : {"guide", "cycles=30"})
        args.push_back(a);
    args.push_back("mode=" + std::string(mode));
    args.push_back("log=" + log);
    const BatchRun r = Batch(dir.path(), args);
    std::map<char, int> sent;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("guided 30 cycles"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("wrote the guide log " + log), std::string::npos) << r.out;
    const std::vector<LogLine> lines = ReadLog(log);
    EXPECT_EQ(lines.size(), 33u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LogLine& l = lines[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(l.phase, i < 3 ? 'S' : 'G');
        if (i > 0) {
            EXPECT_GT(l.timeMs, lines[i - 1].timeMs);
        }
        EXPECT_LT(std::abs(l.dx), 1.5);
        EXPECT_LT(std::abs(l.dy), 1.5);
        for (const auto& [letter, amount] : {std::pair{l.xDir, l.xAmount}, {l.yDir, l.yAmount}}) {
            if (letter == '-') {
                EXPECT_EQ(amount, 0);
                continue;
            }
            EXPECT_NE(std::string("nsew").find(letter), std::string::npos) << letter;
            EXPECT_GT(amount, 0);
            sent[letter] += amount;
        }
    }
    return sent;
}

TEST(GuideBatch, TelescopeTrainingThenGuidingHoldsTheStar) {
    test::TempDir dir;
    const BatchRun r =
        Batch(dir.path(), {"set-program-defaults", "telescope-interface=autoguider-socket",
                           "guide-mask-radius=15-pixels", "--", "guide-train"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The simulated mount's guide rate is 6 px/s: west is -x and north +y on its guider.
    const auto at = r.out.find("telescope training: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    int raX = 0, raY = 0, raRate = 0, decX = 0, decY = 0, decRate = 0;
    ASSERT_EQ(
        std::sscanf(r.out.c_str() + at, "telescope training: RA %d,%d (%d px/s), Dec %d,%d (%d",
                    &raX, &raY, &raRate, &decX, &decY, &decRate),
        6)
        << r.out;
    EXPECT_NEAR(raX, -6, 1.5);
    EXPECT_NEAR(raY, 0, 1);
    EXPECT_NEAR(decX, 0, 1);
    EXPECT_NEAR(decY, 6, 1.5);
    EXPECT_NEAR(raRate, 6, 1.5);
    EXPECT_NEAR(decRate, 6, 1.5);
    // The drift runs toward +x and +y: taken back with west and south, the program's -x and -y
    // letters. Guided on the default rates, which match the mount: the training's whole-pixel
    // rates leave a backlash of a pixel or two on a mount that has none, and taking that up on
    // every reversal would swing the star by as much.
    std::map<char, int> sent =
        TrainGuideAndCheck("telescope", {"autoguider-camera", "use-default=1", "--"}, "T");
    EXPECT_GT(sent['w'], sent['e']);
    EXPECT_GT(sent['s'], sent['n']);
}

TEST(GuideBatch, AoTrainingThenGuidingThroughTheUnitHoldsTheStar) {
    // The unit tilts the image back against the drift: a star run to +x with the +x letter (e),
    // one run to +y with the -y letter (s).
    std::map<char, int> sent = TrainGuideAndCheck("ao", {}, "A");
    EXPECT_GT(sent['e'], sent['w']);
    EXPECT_GT(sent['s'], sent['n']);
}

// A cloud that comes over 12 s after the camera opened and stays: the log says "star lost" for
// each cycle behind it, nothing is sent, and after the default 5 such cycles guiding ends.
TEST(GuideBatch, ACloudThatStaysEndsGuidingWithStarLostInTheLog) {
    test::TempDir dir;
    const std::string log = dir / "guide.log";
    const BatchRun r =
        Batch(dir.path(),
              {"set-program-defaults", "telescope-interface=autoguider-socket",
               "guide-mask-radius=15-pixels", "--", "guide", "cycles=30", "log=" + log},
              ",cloud-at=12,cloud-for=1000");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("ended star lost"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Guide star lost - guiding stopped"), std::string::npos) << r.err;
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string text; std::getline(in, text);)
        if (!text.empty() && text[0] != '#')
            lines.push_back(text);
    ASSERT_GT(lines.size(), 5u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool lost = i >= lines.size() - 5;
        EXPECT_EQ(lines[i].find(" G star lost") != std::string::npos, lost) << lines[i];
    }
}

TEST(GuideBatch, BadArgumentsAndRefusalsFailTheCommand) {
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    const std::vector<Case> cases = {
        {{"guide"}, "give cycles="},
        {{"guide", "cycles=0"}, "give cycles="},
        {{"guide", "cycles=5", "seconds=5"}, "give cycles="},
        {{"guide", "seconds=x"}, "give cycles="},
        {{"guide", "cycles=5", "mode=X"}, "mode is T"},
        {{"guide", "cycles=5", "speed=2"}, "bad argument speed=2"},
        {{"guide", "cycles=5", "pick=500,10"}, "pick is X,Y"},
        {{"guide-train", "kind=mount"}, "kind is telescope or ao"},
        {{"guide-train", "value=0"}, "guide-train: "},
        // No telescope interface chosen: the loop itself refuses.
        {{"guide", "cycles=5"}, "ended refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        test::TempDir dir;
        const BatchRun r = Batch(dir.path(), c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    }
}

TEST(GuideBatch, HelpListsTheGuideCommands) {
    std::ostringstream out, err;
    ASSERT_EQ(RunBatch({"help"}, out, err), 0);
    EXPECT_NE(out.str().find("\n  guide-train\n"), std::string::npos);
    EXPECT_NE(out.str().find("\n  guide\n"), std::string::npos);
    std::ostringstream one;
    ASSERT_EQ(RunBatch({"help", "guide"}, one, err), 0);
    EXPECT_NE(one.str().find("cycles=N | seconds=S [log=FILE] [mode=T|A]"), std::string::npos);
}

TEST(GuideBatch, ALogThatCannotBeWrittenFailsTheCommand) {
    test::TempDir dir;
    const BatchRun r =
        Batch(dir.path(), {"set-program-defaults", "telescope-interface=autoguider-socket", "--",
                           "guide", "cycles=2", "log=" + (dir / "no-folder/guide.log")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("could not write the guide log"), std::string::npos) << r.out;
}

// With the PC port's device gone nothing reaches the mount: training and guiding are refused
// with the reason, instead of a training of zeros or guide cycles that corrected nothing.
TEST(GuideBatch, AMountThatCannotBeReachedIsNeitherTrainedNorGuided) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"guide-train"}, {"guide", "cycles=30"}}) {
        SCOPED_TRACE(command.front());
        test::TempDir dir;
        const std::string map = "COM2=" + dir / "no-adapter" + "\n";
        test::WriteBytes(dir / "serial-ports.txt", {map.begin(), map.end()});
        std::vector<std::string> args = {
            "set-program-defaults", "telescope-interface=meade-lx200-tm", "serial-port=use-pc-port",
            "com-port-for-telescope-control=2", "--"};
        args.insert(args.end(), command.begin(), command.end());
        const BatchRun r = Batch(dir.path(), args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("the PC port COM2 could not be opened, so nothing could reach the "
                             "mount."),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.find("telescope training:"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("guided "), std::string::npos) << r.out;
    }
}

// Reads the log from the disk at one moment of the guiding: what a process killed then would
// have left.
class LogWatchingHost final : public ScriptHost {
  public:
    LogWatchingHost(Clock& clock, std::string log) : clock_(clock), log_(std::move(log)) {}
    bool PumpEvents() override {
        if (watchAtMs != 0 && clock_.Milliseconds() >= watchAtMs && seen.empty()) {
            const auto bytes = test::ReadBytes(log_);
            seen.assign(bytes.begin(), bytes.end());
            if (seen.empty())
                seen = "(nothing)";
        }
        return ScriptHost::PumpEvents();
    }
    uint32_t watchAtMs = 0;
    std::string seen;

  private:
    Clock& clock_;
    std::string log_;
};

TEST(GuideBatch, TheLogReachesTheDiskWhileGuidingAndLaterRunsAddToIt) {
    test::TempDir dir;
    const std::string log = dir / "guide.log";
    VirtualClock clock;
    LogWatchingHost host(clock, log);
    Program program({dir.path()}, host, &clock);
    AppState& state = program.state();
    state.settings.TelescopeInterface = 'b';
    state.settings.GuideMaskRadius = 15;
    std::ostringstream out;
    host.watchAtMs = clock.Milliseconds() + 40'000;
    ASSERT_EQ(Guide(state, {"seconds=60", "log=" + log}, out), CommandResult::Done) << out.str();
    // Forty seconds in, every cycle but those of the last flush interval was on the disk
    // already, each line whole. The log's times count from the start of guiding, a few seconds
    // (the pick's frame) after the command's.
    const std::vector<LogLine> whole = ReadLog(log);
    ASSERT_GT(whole.size(), 20u);
    ASSERT_NE(host.seen, "(nothing)");
    ASSERT_EQ(host.seen.back(), '\n');
    const std::string wholeText = [&] {
        const auto bytes = test::ReadBytes(log);
        return std::string(bytes.begin(), bytes.end());
    }();
    EXPECT_EQ(wholeText.compare(0, host.seen.size(), host.seen), 0);
    const auto lines =
        static_cast<std::size_t>(std::count(host.seen.begin(), host.seen.end(), '\n'));
    std::size_t linesBy40 = 0;
    for (const LogLine& l : whole)
        linesBy40 += l.timeMs + kLogFlushMs + 8000 <= 40'000 ? 1 : 0;
    EXPECT_GE(lines - 4, linesBy40) << host.seen;

    // A second run adds its header and lines after the first run's.
    host.watchAtMs = 0;
    ASSERT_EQ(Guide(state, {"cycles=2", "log=" + log}, out), CommandResult::Done) << out.str();
    const auto bytes = test::ReadBytes(log);
    const std::string both(bytes.begin(), bytes.end());
    EXPECT_EQ(both.compare(0, wholeText.size(), wholeText), 0);
    EXPECT_EQ(ReadLog(log).size(), whole.size() + 5);
}

}  // namespace
}  // namespace qdm
