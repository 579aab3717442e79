// A full mono frame through to the window's picture: display bytes, colour table, the bitmap file
// written, then read back with Qt's image reader as the window does. Compare with
// BM_MemcpyFullFrame.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QImage>
#include <QImageReader>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "commands/app_state.h"
#include "commands/rebuild_display.h"
#include "core/quiet_host.h"

namespace {

// Installs the picture as the window does: read with Qt's reader.
class ReadingHost final : public qdm::QuietHost {
  public:
    void InstallDisplayBitmap(const std::string& path) override {
        picture = QImageReader(QString::fromStdString(path)).read();
    }

    QImage picture;
};

void BM_DisplayRebuildToWindowPicture(benchmark::State& st) {
    std::string pattern = "/tmp/qdm-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    ReadingHost host;
    qdm::VirtualClock clock;
    {
        qdm::AppState state(host, clock, qdm::DataRoot(pattern));
        for (std::size_t i = 0; i < qdm::kFrameSamples; ++i)
            state.frames.ImageFrame()[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
        for (auto _ : st) {
            qdm::RebuildDisplay(state);
            benchmark::DoNotOptimize(host.picture.constBits());
        }
        if (host.messages != 0 || host.picture.width() != qdm::kFullWidth)
            st.SkipWithError("the picture was not installed");
    }
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
}
BENCHMARK(BM_DisplayRebuildToWindowPicture)->Unit(benchmark::kMicrosecond);

}  // namespace
