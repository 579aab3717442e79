/*
 * Carves every FrameStore buffer out of two zeroed heap blocks, one of 16-bit samples and one of
 * bytes, and holds the helpers that work on the store. The constructor hands out consecutive
 * slices of each block in a fixed order, and their sizes must add up to the block sizes worked out
 * at the top. SetGeometry picks the full or binned geometry that CopyFrame and the undo helpers
 * then use, so it has to follow any change of BinnedMode. The history helpers treat an entry whose
 * first character is NUL as empty.
 */
#include "core/frame_store.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qdm {
namespace {

// Slack is counted in samples: 4 bytes are 2 samples after each buffer.
constexpr std::size_t kSampleSlack = kSlackBytes / 2;
constexpr std::size_t kFrameStride = kFrameSamples + kSampleSlack;
constexpr std::size_t kGuideStride = kGuideSamples + kSampleSlack;
constexpr std::size_t kByteStride = kByteBufferSize + kSlackBytes;
// Fourteen full frames: image, work, undo, flat and dark, then three colour planes, three work
// planes and three undo planes, in the order the constructor takes them.
constexpr std::size_t kFullFrameBuffers = 5 + 3 + 3 + 3;
constexpr std::size_t kFocusStride = kFocusSamples + kSampleSlack;
// Each full frame is 1,447,680 samples plus slack; the final 65,536 are the stretch table, so the
// constructor uses the block exactly.
constexpr std::size_t kSampleBlock =
    kFullFrameBuffers * kFrameStride + 3 * kGuideStride + kFocusStride + 65536;

FrameGeometry MakeGeometry(int32_t width, int32_t height) {
    FrameGeometry g{};
    g.Width = width;
    g.RowBlock = 10 * width;
    g.LastColumn = width - 1;
    g.RowBytes = 2 * width;
    g.RowBlockBytes = 20 * width;
    g.WidthF = static_cast<float>(width);
    g.Height = height;
    g.LastRow = height - 1;
    g.LastRowF = static_cast<float>(height - 1);
    g.HeightF = static_cast<float>(height);
    g.PixelCount = width * height;
    g.PixelCountF = static_cast<float>(g.PixelCount);
    // At 1392 x 1040, RowBlock is ten rows (13,920 samples) and StretchStep is (1,447,680 -
    // 13,920) / 20 = 71,688; binned it is 17,748.
    g.StretchStep = (g.PixelCount - g.RowBlock) / 20;
    // Only the full width gets 64; binned frames get 32, and RowsPerStep is 104 or 52.
    const int32_t half = width == kFullWidth ? 64 : 32;
    g.FocusHalfSize[0] = half;
    g.FocusHalfSize[1] = half;
    g.RowsPerStep = height / 10;
    return g;
}

// Zeroed memory straight from the system: a whole-frame buffer that start-up never writes costs no
// time until it is first used, where filling it here was most of a batch run.
template <typename T>
T* ZeroedBlock(std::size_t count) {
    void* p = std::calloc(count, sizeof(T));
    if (p == nullptr)
        throw std::bad_alloc();
    // Large pages where the system offers them: the start-up ramps then cost a handful of page
    // faults instead of thousands.
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t page = 4096;
    // Only whole pages inside the block are advised: an address of 0x1010 rounds up to 0x2000 and
    // the end rounds down, so a block shorter than one page gets no advice.
    const std::uintptr_t first = (at + page - 1) & ~(page - 1);
    const std::uintptr_t end = (at + count * sizeof(T)) & ~(page - 1);
    // The result is not checked; if the system declines, the block is used with ordinary pages.
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    return static_cast<T*>(p);
}

}  // namespace

// free pairs with the calloc in ZeroedBlock.
void FrameStore::FreeBlock::operator()(void* p) const {
    std::free(p);
}

FrameGeometry FullGeometry() {
    return MakeGeometry(kFullWidth, kFullHeight);
}
FrameGeometry BinnedGeometry() {
    return MakeGeometry(kBinnedWidth, kBinnedHeight);
}

FrameStore::FrameStore()
    : sampleBlock_(ZeroedBlock<uint16_t>(kSampleBlock)),
      byteBlock_(ZeroedBlock<uint8_t>(3 * kByteStride)) {
    uint16_t* next = sampleBlock_.get();
    // Each call returns the cursor and moves it on by `stride` samples, so the order below has to
    // match the sizes summed in kSampleBlock.
    auto takeFrame = [&next](std::size_t stride) {
        uint16_t* p = next;
        next += stride;
        return p;
    };
    image_ = takeFrame(kFrameStride);
    work_ = takeFrame(kFrameStride);
    undo_ = takeFrame(kFrameStride);
    flat_ = takeFrame(kFrameStride);
    dark_ = takeFrame(kFrameStride);
    for (auto& plane : planes_)
        plane = takeFrame(kFrameStride);
    for (auto& plane : workPlanes_)
        plane = takeFrame(kFrameStride);
    for (auto& plane : undoPlanes_)
        plane = takeFrame(kFrameStride);
    guide_ = takeFrame(kGuideStride);
    guide2_ = takeFrame(kGuideStride);
    guide3_ = takeFrame(kGuideStride);
    focus_ = takeFrame(kFocusStride);
    stretchLut_ = takeFrame(65536);
    displayBytes_ = byteBlock_.get();
    bitmapBytes_ = displayBytes_ + kByteStride;
    saveBytes_ = bitmapBytes_ + kByteStride;

    // A grey palette: entry i is (i, i, i) with flags 1.
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        GreyPalette.entries[static_cast<std::size_t>(i)] = {v, v, v, 1};
    }
    DisplayHistogram.fill(0);
    Geometry = FullGeometry();

    // A vertical test ramp, dark at the top, until the first exposure or load.
    for (int32_t y = 0; y < kFullHeight; ++y) {
        // The ramp tops out at 1039 x 62 = 64,418 and the guider ramp at 289 x 200 = 57,800, both
        // within 16 bits. Writing them makes those pages resident at once.
        const auto value = static_cast<uint16_t>(y * 62);
        const std::size_t row = static_cast<std::size_t>(y) * kFullWidth;
        std::fill_n(image_ + row, kFullWidth, value);
        std::fill_n(work_ + row, kFullWidth, value);
        std::fill_n(undo_ + row, kFullWidth, value);
    }
    for (int32_t y = 0; y < kGuideHeight; ++y) {
        std::fill_n(guide_ + static_cast<std::size_t>(y) * kGuideWidth, kGuideWidth,
                    static_cast<uint16_t>(y * 200));
    }
}

void SetGeometry(FrameStore& store) {
    store.Geometry = store.BinnedMode ? BinnedGeometry() : FullGeometry();
    store.FocusHalfSize = {store.Geometry.FocusHalfSize[0], store.Geometry.FocusHalfSize[1]};
}

void CopyFrame(const FrameStore& store, const uint16_t* from, uint16_t* to) {
    // Only PixelCount samples move (361,920 when binned), and the rest of the buffer is left as it
    // was.
    std::memcpy(to, from, static_cast<std::size_t>(store.Geometry.PixelCount) * 2);
}

bool IsLabelled(const uint16_t* frame) {
    // StampLabel writes 17 into samples 0..5, but any pair that sums to 34 (10 and 24, for
    // example) counts too. The sum is taken in int, so it cannot wrap.
    return frame[4] + frame[5] == 34;
}

void SaveUndo(FrameStore& store) {
    CopyFrame(store, store.ImageFrame(), store.UndoFrame());
}

void UndoLastFilter(FrameStore& store) {
    CopyFrame(store, store.UndoFrame(), store.ImageFrame());
    // There is one undo frame, and the history loses its last non-empty entry.
    RemoveLastHistory(store);
}

void AddHistory(FrameStore& store, std::string_view text) {
    for (auto& entry : store.ProcessingHistory) {
        if (entry[0] == '\0') {
            // Text is cut to 39 characters. An empty text leaves the slot empty, and once all 15
            // slots are used the text is dropped.
            const std::size_t n = std::min<std::size_t>(text.size(), kHistoryEntrySize - 1);
            std::memcpy(entry, text.data(), n);
            entry[n] = '\0';
            return;
        }
    }
}

void RemoveLastHistory(FrameStore& store) {
    // Searches from the end, so the last slot AddHistory filled is the one that is cleared.
    for (int i = kHistoryEntries - 1; i >= 0; --i) {
        if (store.ProcessingHistory[i][0] != '\0') {
            std::memset(store.ProcessingHistory[i], 0, kHistoryEntrySize);
            return;
        }
    }
}

void ClearHistory(FrameStore& store) {
    std::memset(store.ProcessingHistory, 0, sizeof store.ProcessingHistory);
}

int HistoryCount(const FrameStore& store) {
    int n = 0;
    for (const auto& entry : store.ProcessingHistory)
        n += entry[0] != '\0' ? 1 : 0;
    return n;
}

}  // namespace qdm
