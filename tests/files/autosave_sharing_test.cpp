// Autosaves from more than one program into one data root, and the autosave folder's numbers.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/settings.h"
#include "files/fits.h"
#include "platform/safe_file.h"
#include "support/test_support.h"

namespace qdm {
namespace {

// The first sample of an autosaved frame, as the frame held it.
unsigned FirstSample(const std::string& path) {
    const auto bytes = test::ReadBytes(path);
    const std::size_t at = static_cast<std::size_t>(kFitsHeaderBytes);
    if (bytes.size() < at + 2)
        return 0;
    return ((static_cast<unsigned>(bytes[at]) << 8) | bytes[at + 1]) ^ 0x8000u;
}

// `count` frames whose first samples are first, first + 1, ...: each program's own.
int SaveFrames(const std::string& root, unsigned first, int count) {
    ScriptHost host;
    VirtualClock clock;
    Program program({root}, host, &clock);
    program.StartUp();
    AppState& state = program.state();
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        state.frames.ImageFrame()[0] = static_cast<uint16_t>(first + static_cast<unsigned>(i));
        failures += Autosave(state) == 0 ? 0 : 1;
    }
    return failures;
}

class AutosaveSharing : public test::StateFixture {};

// Two programs autosaving into one root at once keep every frame, each under a number of its own,
// and the stored counter ends at the last number used.
TEST(AutosaveProcesses, TwoProgramsSavingAtOnceLoseNoFrame) {
    test::TempDir dir;
    constexpr int kFrames = 20;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char byte = 0;
        const bool started = ::read(go[0], &byte, 1) == 1;
        ::_exit(started ? SaveFrames(dir.path(), 1000, kFrames) : 99);
    }
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    const int parentFailures = SaveFrames(dir.path(), 2000, kFrames);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(go[0]);
    ::close(go[1]);
    EXPECT_EQ(parentFailures, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::set<unsigned> frames;
    std::vector<std::string> others;
    const std::string folder = dir / "c/autosave";
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("IMG"))
            frames.insert(FirstSample(e.path().string()));
        else if (name != "QDM_R4C.ini")
            others.push_back(name);
    }
    std::set<unsigned> expected;
    for (unsigned i = 0; i < kFrames; ++i) {
        expected.insert(1000 + i);
        expected.insert(2000 + i);
    }
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(others, std::vector<std::string>{});
    EXPECT_EQ(StoredAutosaveCounter(folder + "/QDM_R4C.ini"), 2 * kFrames);
}

// A program whose counter fell behind the stored one (another program saved meanwhile) numbers on
// from the stored one, and a save of its older counter does not take the stored one back.
TEST_F(AutosaveSharing, TheStoredCounterIsFollowedAndNeverGoesBack) {
    ASSERT_EQ(SaveSettings(state->SettingsFile(), state->settings, state->fits), 0);
    ProgramSettings other = state->settings;
    other.AutosaveCounter = 9;
    ASSERT_EQ(SaveSettings(state->SettingsFile(), other, state->fits), 0);
    state->settings.AutosaveCounter = 5;
    ASSERT_EQ(Autosave(*state), 0);
    EXPECT_EQ(state->settings.AutosaveCounter, 10);
    EXPECT_TRUE(std::filesystem::exists(dir / "c/autosave/IMG10.FIT"));
    EXPECT_FALSE(std::filesystem::exists(dir / "c/autosave/IMG6.FIT"));
    other.AutosaveCounter = 3;
    ASSERT_EQ(SaveSettings(state->SettingsFile(), other, state->fits), 0);
    EXPECT_EQ(StoredAutosaveCounter(state->SettingsFile()), 10);
}

TEST(AutosaveNumbering, OrderOfNumbersAroundTheWrap) {
    struct Case {
        uint16_t a, b;
        bool after;
    };
    const Case cases[] = {
        {10, 9, true},     {9, 10, false},       {10, 10, false},   {1, 0, true},
        {0, 1, false},     {1, 65530, true},     {65530, 1, false}, {40000, 20, false},
        {30000, 20, true}, {65535, 65529, true}, {1, 65535, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutosaveNumberAfter(c.a, c.b), c.after) << c.a << " after " << c.b;
}

// A name that differs only in case takes its number, as the stored names ignore case; a file
// named otherwise does not.
TEST_F(AutosaveSharing, ANameInAnotherCaseTakesItsNumber) {
    std::filesystem::create_directories(dir / "c/autosave");
    for (const char* name : {"img7.fit", "Img8.Fit", "IMG09.FIT"})
        test::WriteBytes(dir / ("c/autosave/" + std::string(name)), {7});
    state->settings.AutosaveCounter = 6;
    ASSERT_EQ(Autosave(*state), 0);
    EXPECT_EQ(state->settings.AutosaveCounter, 9);
    EXPECT_EQ(std::filesystem::file_size(dir / "c/autosave/img7.fit"), 1u);
}

// A later start removes the temporary files a killed save left in the autosave and settings
// folders, and leaves one that a running save still writes, and files of other names.
TEST_F(AutosaveSharing, StartRemovesAbandonedTemporaryFilesOnly) {
    const std::string folder = dir / "c/autosave";
    std::filesystem::create_directories(folder);
    const std::vector<std::string> abandoned = {".IMG7.FIT.Ab12Cd", ".img8.fit.000000",
                                                ".QDM_R4C.ini.xY12zz"};
    const std::vector<std::string> kept = {".notes.backup", ".IMG7.FIT.spare", "IMG7.FIT.Ab12Cd",
                                           ".IMG7.FITS.Ab12Cd"};
    for (const auto& name : abandoned)
        test::WriteBytes(folder + "/" + name, {1, 2});
    for (const auto& name : kept)
        test::WriteBytes(folder + "/" + name, {1, 2});
    SafeFile running;
    ASSERT_TRUE(running.OpenNew(folder + "/IMG9.FIT"));
    ASSERT_TRUE(running.Write("x", 1));

    program.StartUp();
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    for (const auto& name : abandoned)
        EXPECT_FALSE(names.contains(name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(names.contains(name)) << name;
    EXPECT_EQ(running.Publish(folder + "/IMG9.FIT"), SafeFile::Published::Saved);
    EXPECT_EQ(test::ReadBytes(folder + "/IMG9.FIT"), std::vector<unsigned char>{'x'});
}

}  // namespace
}  // namespace qdm
