#pragma once
// Shared fixtures: a fresh data root in a temporary folder and a program state on a script host.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/script_host.h"
#include "commands/program.h"

namespace qdm::test {

// A temporary folder removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::vector<unsigned char> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// For a write that is meant to fail: records the target's bytes (none when it is missing) and
// the entries of its folder, and later checks that the old file is still there unchanged and that
// nothing (no temporary file) was left beside it.
class KeptFileCheck {
  public:
    explicit KeptFileCheck(std::string path);
    void Verify() const;

  private:
    std::string path_;
    bool existed_;
    bool regular_;  // only a plain file's bytes are read: a pipe's read would wait for a writer
    std::vector<unsigned char> bytes_;
    std::vector<std::string> entries_;
};

// A whole program, built as the program builds itself, on a script host and the test's virtual
// clock, with its data root in a temporary folder.
class StateFixture : public ::testing::Test {
  protected:
    StateFixture() : program({dir.path()}, host, &clock), state(&program.state()) {}

    TempDir dir;
    ScriptHost host;
    VirtualClock clock;
    Program program;
    AppState* state;
};

// Lowers the process's file-size limit for its lifetime so that writes past `bytes` fail, as on
// a full disk. Works for root too.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    long long previous_;
    void (*previousHandler_)(int);
};

// The brightest sample of the guider frame between columns x0..x1 and rows y0..y1 (ends not
// included), as a person clicking on the brightest star there would pick it.
IntPair BrightestGuiderSample(const FrameStore& frames, int32_t x0, int32_t x1, int32_t y0,
                              int32_t y1);

}  // namespace qdm::test
