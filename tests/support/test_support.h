#pragma once
// Shared fixtures: a fresh data root in a temporary folder and a program state on a script host.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/script_host.h"
#include "commands/app_state.h"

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

// A whole program state on a script host, with its data root in a temporary folder.
class StateFixture : public ::testing::Test {
  protected:
    StateFixture()
        : host(), clock(), state(std::make_unique<AppState>(host, clock, DataRoot(dir.path()))) {}

    TempDir dir;
    ScriptHost host;
    VirtualClock clock;
    std::unique_ptr<AppState> state;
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

}  // namespace qdm::test
