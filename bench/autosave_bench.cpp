// The cost of an autosave against the number of files in the autosave folder: a continuous run's
// frame into an empty folder and into one of 20,000 files (the two should cost the same), and the
// first save of a program whose counter lags behind 65,535 files (a new or restored settings
// file). Files go to /tmp; each saved frame is removed outside the timing, so the folder keeps its
// size. The frame's write and flush to the disk are part of every figure.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/app_state.h"
#include "core/settings.h"
#include "files/fits.h"
#include "null_host.h"
#include "platform/clock.h"

namespace {

using qdm::bench::NullHost;

// The roots made, removed when the benchmarks end.
struct Roots {
    std::vector<std::string> made;
    ~Roots() {
        for (const auto& root : made)
            std::filesystem::remove_all(root);
    }
};
Roots roots;

// A data root whose autosave folder holds `files` entries: IMG1.FIT on (empty files) up to
// 65,000, then other names.
std::string RootWith(int files) {
    const std::string root =
        "/tmp/qdm-bench-autosave-" + std::to_string(::getpid()) + "-" + std::to_string(files);
    const std::string folder = root + "/c/autosave";
    if (std::filesystem::exists(folder))
        return root;
    std::filesystem::create_directories(folder);
    roots.made.push_back(root);
    for (int i = 1; i <= files; ++i) {
        const std::string name =
            i <= 65000 ? "IMG" + std::to_string(i) + ".FIT" : "other" + std::to_string(i);
        const int fd = ::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    return root;
}

void RemoveSaved(const std::string& root, uint16_t number) {
    std::filesystem::remove(root + "/c/autosave/IMG" + std::to_string(number) + ".FIT");
}

// One frame of a continuous run: the counter is where the run left it, past every file there.
void BM_AutosaveFrame(benchmark::State& st) {
    const int files = static_cast<int>(st.range(0));
    const std::string root = RootWith(files);
    NullHost host;
    qdm::VirtualClock clock;
    qdm::AppState state(host, clock, qdm::DataRoot(root));
    state.settings.AutosaveCounter = static_cast<uint16_t>(files);
    // The run's first frame reads the folder; the benchmark is of the frames after it.
    qdm::Autosave(state);
    RemoveSaved(root, state.settings.AutosaveCounter);
    for (auto _ : st) {
        if (qdm::Autosave(state) != 0)
            st.SkipWithError("autosave failed");
        st.PauseTiming();
        RemoveSaved(root, state.settings.AutosaveCounter);
        state.settings.AutosaveCounter = static_cast<uint16_t>(files);
        st.ResumeTiming();
    }
    std::filesystem::remove(root + "/c/autosave/QDM_R4C.ini");
}
BENCHMARK(BM_AutosaveFrame)->Arg(0)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A program's first save with its counter at 0 and IMG1.FIT to IMG65000.FIT there: the free
// number is found after 65,000 taken ones. Second argument 1: the settings file is there with the
// lagging counter (a restored file); 0: there is none yet (a new one), whose name is then looked up
// without regard to case in the same folder. The same save into an empty folder is the yardstick.
void BM_AutosaveFirstSaveLaggingCounter(benchmark::State& st) {
    const std::string root = RootWith(static_cast<int>(st.range(0)));
    const std::string settings = root + "/c/autosave/QDM_R4C.ini";
    NullHost host;
    qdm::VirtualClock clock;
    for (auto _ : st) {
        st.PauseTiming();
        auto state = std::make_unique<qdm::AppState>(host, clock, qdm::DataRoot(root));
        std::filesystem::remove(settings);
        if (st.range(1) != 0)
            qdm::SaveSettings(settings, state->settings, state->fits);
        ::sync();
        st.ResumeTiming();
        if (qdm::Autosave(*state) != 0)
            st.SkipWithError("autosave failed");
        st.PauseTiming();
        RemoveSaved(root, state->settings.AutosaveCounter);
        state.reset();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_AutosaveFirstSaveLaggingCounter)
    ->Args({0, 1})
    ->Args({65535, 1})
    ->Args({65535, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
