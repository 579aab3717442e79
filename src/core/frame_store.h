#pragma once
// The program's single image memory: every frame buffer, allocated once when the store is built
// and never resized, plus the small state that describes the current image.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace qdm {

constexpr int32_t kFullWidth = 1392;
constexpr int32_t kFullHeight = 1040;
constexpr int32_t kBinnedWidth = 696;
constexpr int32_t kBinnedHeight = 520;
constexpr std::size_t kFrameSamples = static_cast<std::size_t>(kFullWidth) * kFullHeight;
constexpr std::size_t kFrameBytes = kFrameSamples * 2;
constexpr int32_t kGuideWidth = 500;
constexpr int32_t kGuideHeight = 290;
constexpr std::size_t kGuideSamples = static_cast<std::size_t>(kGuideWidth) * kGuideHeight;
constexpr int32_t kFocusSide = 128;
constexpr std::size_t kFocusSamples = static_cast<std::size_t>(kFocusSide) * kFocusSide;
constexpr std::size_t kByteBufferSize = kFrameSamples * 3;
constexpr std::size_t kSlackBytes = 4;
constexpr int kHistoryEntries = 15;
constexpr int kHistoryEntrySize = 40;  // 39 characters and a terminator

// The current frame's dimensions and the values derived from them.
struct FrameGeometry {
    int32_t Width;
    int32_t RowBlock;
    int32_t LastColumn;
    int32_t RowBytes;
    int32_t RowBlockBytes;
    float WidthF;
    int32_t Height;
    int32_t LastRow;
    float LastRowF;
    float HeightF;
    int32_t PixelCount;
    float PixelCountF;
    int32_t StretchStep;
    int32_t FocusHalfSize[2];
    int32_t RowsPerStep;
};

FrameGeometry FullGeometry();
FrameGeometry BinnedGeometry();

struct PaletteEntry {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t flags;
};

struct GreyPaletteTable {
    uint16_t version = 0x300;
    std::array<PaletteEntry, 256> entries{};
};

struct IntPair {
    int32_t x;
    int32_t y;
};

class FrameStore {
  public:
    // Allocates every buffer and runs the start-up initialisation (palette, histogram, ramps).
    FrameStore();
    FrameStore(const FrameStore&) = delete;
    FrameStore& operator=(const FrameStore&) = delete;

    // The buffers. Each is allocated once, here, and lives as long as the store; what a name
    // refers to changes only through the exchanges below (a load fills the work buffers and then
    // exchanges them with the image's). So no one keeps a buffer pointer across a command: take
    // it again from the store each time.
    //
    // Full-frame sample buffers (capacity kFrameSamples plus slack each).
    uint16_t* ImageFrame() const { return image_; }
    uint16_t* WorkFrame() const { return work_; }
    uint16_t* UndoFrame() const { return undo_; }
    uint16_t* FlatFrame() const { return flat_; }
    // The dark frame kept resident between the exposures of a run with automatic dark
    // subtraction. A buffer of its own: the undo copy of auto-processing would overwrite it.
    uint16_t* DarkFrame() const { return dark_; }
    const std::array<uint16_t*, 3>& ColourPlanes() const { return planes_; }  // red, blue, green
    const std::array<uint16_t*, 3>& ColourWorkPlanes() const { return workPlanes_; }
    // The copy every colour filter takes of the planes before it changes them; "Undo Last Colour
    // Filter" puts it back, as often as asked.
    const std::array<uint16_t*, 3>& ColourUndoPlanes() const { return undoPlanes_; }
    // Guider buffers (kGuideSamples plus slack each).
    uint16_t* GuideFrame() const { return guide_; }
    uint16_t* GuideFrame2() const { return guide2_; }
    // The guider's dark frame, taken from the guider dialog and subtracted from each guider
    // readout while it is applied.
    uint16_t* GuideFrame3() const { return guide3_; }
    // The focus loop's 128 x 128 frame (kFocusSamples plus slack): shown while FocusDisplay is
    // set, so that focusing never touches the current image.
    uint16_t* FocusFrame() const { return focus_; }
    // Byte buffers (kByteBufferSize plus slack each).
    uint8_t* DisplayBytes() const { return displayBytes_; }
    uint8_t* BitmapBytes() const { return bitmapBytes_; }
    uint8_t* SaveBytes() const { return saveBytes_; }
    uint16_t* StretchLut() const { return stretchLut_; }  // 65,536 entries

    // A staged load becomes the image: WorkFrame and ImageFrame change places.
    void ExchangeImageWithWork() { std::swap(image_, work_); }
    // The same for colour plane `plane` (0..2) and its work plane.
    void ExchangeColourPlaneWithWork(std::size_t plane) {
        std::swap(planes_[plane], workPlanes_[plane]);
    }
    // 32-bit counters: a full frame's sky bin holds far more than 65,535 samples.
    std::array<uint32_t, 257> DisplayHistogram{};
    GreyPaletteTable GreyPalette;
    char ProcessingHistory[kHistoryEntries][kHistoryEntrySize]{};

    FrameGeometry Geometry;
    int32_t BinnedMode = 0;
    int16_t ReadoutMode = 1;
    // How the current frame was taken or loaded: 1 full frame, 2 binned, 5 sub-frame.
    int32_t FrameMode = 1;
    // The mode character of native raw files ('1'..'5') and the binning of a sub-frame ('2'..'4').
    char ModeCharacter = '1';
    char SubFrameBinning = '2';
    int32_t ColourImage = 0;
    int32_t FalseColour = 0;
    int32_t AutoContrast = 0;
    int32_t FocusDisplay = 0;
    int32_t GuideDisplay = 0;
    int32_t TrainDisplay = 0;
    IntPair FocusHalfSize{64, 64};
    IntPair FocusOrigin{586, 451};
    IntPair SubFrameSize{696, 520};
    IntPair SubFrameCentre{696, 520};
    int16_t ScrollOffset[2]{0, 0};
    std::string CurrentImageName;

  private:
    uint16_t* image_;
    uint16_t* work_;
    uint16_t* undo_;
    uint16_t* flat_;
    uint16_t* dark_;
    std::array<uint16_t*, 3> planes_;
    std::array<uint16_t*, 3> workPlanes_;
    std::array<uint16_t*, 3> undoPlanes_;
    uint16_t* guide_;
    uint16_t* guide2_;
    uint16_t* guide3_;
    uint16_t* focus_;
    uint8_t* displayBytes_;
    uint8_t* bitmapBytes_;
    uint8_t* saveBytes_;
    uint16_t* stretchLut_;

    // The blocks come zeroed from calloc, which maps zero pages lazily.
    struct FreeBlock {
        void operator()(void* p) const;
    };
    std::unique_ptr<uint16_t[], FreeBlock> sampleBlock_;
    std::unique_ptr<uint8_t[], FreeBlock> byteBlock_;
};

// Copies the full or binned geometry into the store according to BinnedMode.
void SetGeometry(FrameStore& store);

// The whole-frame colour builders work in ten slices of RowsPerStep rows, from slice 10 (the
// bottom rows) up to slice 1, so that a progress bar can follow them.
constexpr int kSliceCount = 10;
template <typename PerSlice>
void ForEachSlice(PerSlice&& perSlice) {
    for (int slice = kSliceCount; slice >= 1; --slice)
        perSlice(slice);
}
// The rows [first, end) of slice 1..10 of the current geometry.
struct SliceRows {
    int32_t first;
    int32_t end;
};
inline SliceRows RowsOfSlice(const FrameGeometry& g, int slice) {
    const int32_t first = (slice - 1) * g.RowsPerStep;
    return {first, first + g.RowsPerStep};
}

// Copies PixelCount samples of the current geometry.
void CopyFrame(const FrameStore& store, const uint16_t* from, uint16_t* to);

// True when samples 4 and 5 add up to 34: the first ten rows carry a stamped label.
bool IsLabelled(const uint16_t* frame);

// Copies ImageFrame into UndoFrame before a stretch or filter.
void SaveUndo(FrameStore& store);
// Copies UndoFrame back into ImageFrame and drops the last history line. The caller rebuilds the
// display.
void UndoLastFilter(FrameStore& store);

// Appends a line to the processing history; dropped when all entries are used.
void AddHistory(FrameStore& store, std::string_view text);
void RemoveLastHistory(FrameStore& store);
void ClearHistory(FrameStore& store);
int HistoryCount(const FrameStore& store);

}  // namespace qdm
