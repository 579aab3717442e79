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

// Ctrl+C is the batch tool's key press: a continuous run that waits for one ends after its
// frame, with the frames kept, instead of the process being killed mid-save.
TEST(BatchProcess, AnInterruptEndsAContinuousRunAsAKeyPressWould) {
    test::TempDir dir;
    const std::string run = "'" + std::string(QDM_CLI_PATH) + "' --root '" + dir.path() +
                            "' --camera sim --clock real qdm-r4c-camera-interface "
                            "continuous-mode=1 no-of-exposures=1 exposure-range=thousandths "
                            "exposure-value=100 auto-save-image=1 take-photo=1 >/dev/null 2>&1";
    const std::string script =
        run +
        " & pid=$!; sleep 2; kill -INT $pid; (sleep 20; kill -KILL $pid) 2>/dev/null & watch=$!; "
        "wait $pid; echo $? > '" +
        (dir / "status") + "'; kill $watch 2>/dev/null; true";
    // std::system hands the line to sh as it stands.
    ASSERT_EQ(std::system(script.c_str()), 0);
    const auto status = test::ReadBytes(dir / "status");
    EXPECT_EQ(std::string(status.begin(), status.end()), "0\n");
    int saved = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        saved += e.path().extension() == ".FIT" ? 1 : 0;
    EXPECT_GE(saved, 1);
}

// SIGTERM (a shutdown, a service stop, `timeout`) ends a continuous run as Ctrl+C does, at a
// moment of its own choosing: every frame saved whole, no temporary file left, the following
// command not run, and the process ends by itself saying why.
TEST(BatchProcess, TerminationEndsAContinuousRunCleanly) {
    for (const char* delay : {"1.3", "1.75", "2.2"}) {
        SCOPED_TRACE(delay);
        test::TempDir dir;
        const std::string run = "'" + std::string(QDM_CLI_PATH) + "' --root '" + dir.path() +
                                "' --camera sim --clock real qdm-r4c-camera-interface "
                                "continuous-mode=1 no-of-exposures=1 exposure-range=thousandths "
                                "exposure-value=50 auto-save-image=1 take-photo=1 -- "
                                "quick-save-as-fits >/dev/null 2>'" +
                                (dir / "stderr") + "'";
        const std::string script =
            run + " & pid=$!; sleep " + delay +
            "; kill -TERM $pid; (sleep 20; kill -KILL $pid) 2>/dev/null & watch=$!; "
            "wait $pid; echo $? > '" +
            (dir / "status") + "'; kill $watch 2>/dev/null; true";
        ASSERT_EQ(std::system(script.c_str()), 0);
        const auto status = test::ReadBytes(dir / "status");
        EXPECT_EQ(std::string(status.begin(), status.end()), "1\n");
        const auto err = test::ReadBytes(dir / "stderr");
        EXPECT_NE(std::string(err.begin(), err.end()).find("terminated (SIGTERM)"),
                  std::string::npos);
        int saved = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            EXPECT_FALSE(name.starts_with(".") && !name.ends_with(".spare")) << name;
            if (e.path().extension() == ".FIT") {
                ++saved;
                EXPECT_EQ(std::filesystem::file_size(e.path()), 2'903'040u) << name;
            }
        }
        EXPECT_GE(saved, 1);
    }
}

// The desktop program ends on SIGTERM as when its window is closed: by itself, status 0.
TEST(DesktopProcess, TerminationClosesTheProgram) {
    test::TempDir dir;
    const std::string script =
        "QT_QPA_PLATFORM=offscreen '" + std::string(QDM_APP_PATH) + "' --root '" + dir.path() +
        "' --camera sim >/dev/null 2>&1 & pid=$!; sleep 2; kill -TERM $pid; "
        "(sleep 20; kill -KILL $pid) 2>/dev/null & watch=$!; wait $pid; echo $? > '" +
        (dir / "status") + "'; kill $watch 2>/dev/null; true";
    ASSERT_EQ(std::system(script.c_str()), 0);
    const auto status = test::ReadBytes(dir / "status");
    EXPECT_EQ(std::string(status.begin(), status.end()), "0\n");
}

}  // namespace
}  // namespace qdm
