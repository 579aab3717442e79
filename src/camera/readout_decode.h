#pragma once
// Turns camera replies into the frames the rest of the program works on. Every function is a
// single pass over fixed buffers; none allocates.

#include <cstddef>
#include <cstdint>

namespace qdm {

// Reply sizes in bytes.
constexpr std::size_t kFullReplyBytes = 1392u * 1040u * 2u;
constexpr std::size_t kBinned2ReplyBytes = 696u * 520u * 2u;
constexpr std::size_t kBinned3ReplyBytes = 464u * 346u * 2u;
constexpr std::size_t kBinned4ReplyBytes = 348u * 260u * 2u;
constexpr std::size_t kFocusReplyBytes = 128u * 128u * 2u;
constexpr std::size_t kGuiderReplyBytes = 500u * 290u;
constexpr std::size_t kGuiderBinnedReplyBytes = 250u * 145u;

// Full frame and 2 x 2: the little-endian samples as they are (`samples` of them).
void DecodeSamples(const uint8_t* reply, std::size_t samples, uint16_t* image);

// 3 x 3: the 464 x 346 reply resampled bilinearly to 696 x 520, straight from the reply; the
// merge's running sum in WorkFrame is not touched. The last column repeats its own right
// neighbour rather than reading the next row's first sample.
void Decode3x3(const uint8_t* reply, uint16_t* image);
// The same without the processor's widest vectors: what runs where they are missing.
void Decode3x3Portable(const uint8_t* reply, uint16_t* image);

// 4 x 4: the 348 x 260 reply is widened to 696 columns on the even rows; odd rows are the mean of
// their neighbours and row 519 repeats row 518.
void Decode4x4(const uint8_t* reply, uint16_t* image);

// A user sub-frame (choice 2, 3 or 4) centred in a 696 x 520 frame with zero borders. The third
// frame's 347 window rows are followed by zero rows only.
void DecodeSubFrame(int16_t subFrameChoice, const uint8_t* reply, uint16_t* image);

// The 128 x 128 focus frame into the first 16,384 samples.
void DecodeFocusFrame(const uint8_t* reply, uint16_t* image);

// The focus frame's peak and width. The edges stay from the previous analysis when a new one
// finds none, so the state lives as long as the focus loop.
struct FocusAnalysis {
    uint16_t FocusMax = 0;
    int16_t FocusFwhm = 0;
    int32_t leftEdge = 0;
    int32_t rightEdge = 0;
};
void AnalyseFocusFrame(const uint16_t* frame, FocusAnalysis& analysis);

// The main camera's guide frame gain for the focus panel's "Stretch" (12..15; others none), on
// the first 25,600 samples, unless the display toggle is on.
void ApplyGuideGain(uint16_t* image, int32_t focusStretch, bool displayToggle);

// The guider head's 8-bit reply widened into 500 x 290 samples (the byte as the high byte). A
// binned reply fills every row, the last one repeating row 288.
void WidenGuiderFrame(const uint8_t* reply, bool binned, uint16_t* guide);

struct GuiderCleaning {
    bool applyDark = false;
    bool takingDark = false;
    const uint16_t* dark = nullptr;  // 500 x 290
    bool median = false;
};
// Dark subtraction, then the conditional median through `scratch` (GuideFrame2); the border
// keeps its unfiltered samples.
void CleanGuiderFrame(uint16_t* guide, uint16_t* scratch, const GuiderCleaning& cleaning);

}  // namespace qdm
