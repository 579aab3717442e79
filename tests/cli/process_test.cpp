// The batch tool run as a process of its own, for what only a whole process shows: resource
// limits and signals.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace qdm {
namespace {

struct Outcome {
    int status = -1;  // the exit status, or -1 when a signal ended the process
    std::string err;
};

// Runs the batch tool under `sh -c` with `prefix` (e.g. "ulimit -f 100;") before it.
Outcome RunCli(const std::string& prefix, const std::string& args, const test::TempDir& dir) {
    const std::string errFile = dir / "stderr.txt";
    const std::string command = prefix + " exec '" + std::string(QDM_CLI_PATH) + "' --root '" +
                                dir.path() + "' " + args + " 2>'" + errFile + "' >/dev/null";
    const int raw = std::system(("sh -c \"" + command + "\"").c_str());
    Outcome outcome;
    if (WIFEXITED(raw)) {
        outcome.status = WEXITSTATUS(raw);
        // sh reports a child killed by a signal as 128 + the signal.
        if (outcome.status > 128)
            outcome.status = -1;
    }
    const auto bytes = test::ReadBytes(errFile);
    outcome.err.assign(bytes.begin(), bytes.end());
    std::filesystem::remove(errFile);
    return outcome;
}

TEST(BatchProcess, AFileSizeLimitFailsTheSaveInsteadOfKillingTheProgram) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "out");
    test::WriteBytes(dir / "out/kept.fit", {1, 2, 3});
    const test::KeptFileCheck kept(dir / "out/kept.fit");
    // 100 blocks of 512 bytes: far less than a frame.
    const Outcome o =
        RunCli("ulimit -f 100;", "save-as-fits-file '" + (dir / "out/kept.fit") + "'", dir);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("Unable to create file, check disk space"), std::string::npos) << o.err;
    kept.Verify();
}

TEST(BatchProcess, SavingOntoAPipeIsRefusedAndThePipeStays) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.fit").c_str(), 0600), 0);
    const Outcome o = RunCli("", "save-as-fits-file '" + (dir / "pipe.fit") + "'", dir);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("Unable to create file, check disk space"), std::string::npos) << o.err;
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "pipe.fit"));
}

}  // namespace
}  // namespace qdm
