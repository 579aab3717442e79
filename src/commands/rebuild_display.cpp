/*
 * Turns the current image into the picture the window shows. Display bytes are filled from the
 * whole image or from the 128 x 128 small frame. Mono bytes are then stretched and paletted, while
 * colour bytes are built slice by slice. The result is written as a bitmap file under the data
 * root, read back for its size and handed to the host. RebuildFromDisplayBytes does everything
 * after the bytes are filled, and records the shown size and file only once the write and
 * read-back succeed. OpenImageFile joins a load to this path.
 */
#include "commands/rebuild_display.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "commands/app_state.h"
#include "core/messages.h"
#include "core/program_name.h"
#include "display/colour_display.h"
#include "display/display_map.h"
#include "files/bitmap.h"
#include "files/image_io.h"

namespace qdm {
namespace {

static_assert(kSmallBitmapSide == kSmallFrameSide, "the small bitmap shows the small frame");
static_assert(kSmallFrameSamples == kFocusSamples, "the focus frame is the small frame");

struct BitmapSize {
    int32_t width = 0;
    int32_t height = 0;
};

// Reads the size of the bitmap file just written, as the window will load it. False when the file
// cannot be opened or is no bitmap.
bool ReadBitmapSize(const std::string& path, BitmapSize& size) {
    // Only the first 26 bytes are read: enough for the 'BM' signature, the little-endian width at
    // offset 18 and the height at offset 22.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    uint8_t h[26] = {};
    const ssize_t n = ::read(fd, h, sizeof h);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof h) || h[0] != 'B' || h[1] != 'M')
        return false;
    auto le32 = [&h](int at) {
        return static_cast<int32_t>(
            static_cast<uint32_t>(h[at]) | static_cast<uint32_t>(h[at + 1]) << 8 |
            static_cast<uint32_t>(h[at + 2]) << 16 | static_cast<uint32_t>(h[at + 3]) << 24);
    };
    size.width = le32(18);
    size.height = le32(22);
    // Only a positive width and height count as readable.
    return size.width > 0 && size.height > 0;
}

int WriteColourDisplay(AppState& state, const std::string& path) {
    FrameStore& frames = state.frames;
    const DisplayState& display = state.display;
    state.host.OpenProgress("BUILDING COLOUR IMAGE");
    ForEachSlice([&](int slice) {
        // Progress counts down by 25 per slice from 250, so slice 0 shows 250 and slice 4 shows
        // 150.
        state.host.SetProgress(250 - 25 * slice);
        if (display.PlaneView != 0) {
            BuildPlaneViewBytes(frames, display.PlaneView, slice);
        } else {
            BuildDisplayColourBytes(frames, state.settings.ColourSaturation,
                                    display.BackgroundLevel, slice);
        }
    });
    state.host.CloseProgress();
    return WriteColourBitmap(path, frames, frames.BitmapBytes());
}

// A colour image is always shown whole; the 128 x 128 frame of focusing and guiding is mono.
bool ShowsSmallFrame(const AppState& state) {
    const FrameStore& frames = state.frames;
    // Any one of these flags picks the small frame, but a colour image overrides them all.
    return frames.ColourImage == 0 && (frames.FocusDisplay || frames.GuideDisplay ||
                                       frames.TrainDisplay || state.display.GuiderSmallFrame);
}

}  // namespace

void RebuildDisplay(AppState& state) {
    FrameStore& frames = state.frames;
    // The whole image fills PixelCount bytes, the focus view fills from its own frame, and the
    // other small views fill kSmallFrameSamples bytes.
    if (!ShowsSmallFrame(state))
        FillDisplayBytes(frames, frames.Geometry.PixelCount);
    else if (frames.FocusDisplay != 0)
        FillDisplayBytes(frames, frames.FocusFrame(), kSmallFrameSamples);
    else
        FillDisplayBytes(frames, kSmallFrameSamples);
    RebuildFromDisplayBytes(state);
}

void RebuildFromDisplayBytes(AppState& state) {
    FrameStore& frames = state.frames;
    DisplayState& display = state.display;
    const bool colour = frames.ColourImage != 0;
    const bool small = ShowsSmallFrame(state);

    const std::string name =
        frames.CurrentImageName.empty() ? std::string("(Untitled)") : frames.CurrentImageName;
    state.host.SetCaption(std::string(kApplicationTitle) + " - " + name);

    // The file written is the file shown: the small frame has its own, so that a focus or guide
    // picture never replaces the last full picture on disk.
    const std::string path = state.root.Map(small ? kSmallBitmapPath : kDisplayBitmapPath);
    MakeDirectories(ParentOf(path));

    // With auto contrast the background level is estimated again on every rebuild, before the
    // colour path reads it.
    if (frames.AutoContrast)
        display.BackgroundLevel = BandBackgroundLevel(frames);

    int result;
    if (colour) {
        result = WriteColourDisplay(state, path);
    } else {
        if (display.DisplayStretch || frames.FocusDisplay)
            ApplyDisplayStretch(frames, display);
        BitmapPalette palette;
        BuildDisplayPalette(frames, display, palette);
        result = WriteDisplayBitmap(path, frames, frames.DisplayBytes(), palette, small);
    }
    if (result != kBitmapWritten) {
        // Messages 8, 9 and 10 follow the writer's failures 1, 2 and 3; the window keeps its
        // previous picture.
        ShowMessage(state.host, static_cast<int16_t>(kMsgTempBitmapFailed - 1 + result));
        return;
    }

    BitmapSize size;
    if (!ReadBitmapSize(path, size)) {
        ShowMessage(state.host, kMsgBitmapUnreadable);
        return;
    }
    // The size comes from the file rather than the frames, so the display matches what the host
    // will load.
    display.ImageWidth = size.width;
    display.ImageHeight = size.height;
    display.HaveDisplayBitmap = 1;
    display.DisplayBitmapFile = path;
    state.host.InstallDisplayBitmap(path);
}

int OpenImageFile(AppState& state, const std::string& name) {
    WaitCursor wait(state.host);
    const int result = LoadImageFile(state, name);
    // The display is rebuilt even when the load fails, so the previous image is shown again.
    RebuildDisplay(state);
    state.host.Repaint();
    return result;
}

}  // namespace qdm
