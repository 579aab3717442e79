/*
 * Fills the frame store's stretch table with one of several curves and remaps the image through
 * it. Each entry maps half a sample, so sample s becomes 2 × lut[s >> 1]. Every builder keeps its
 * entries within 0..kStretchTop, mostly by holding larger values there through HeldToTop.
 * ApplyStretchLut saves each block to the undo frame just before remapping it, in twenty progress
 * steps after the first row band. The history strings report the settings that built a table.
 */
#include "processing/stretch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/frame_store.h"
#include "core/host.h"

namespace qdm {
namespace {

constexpr int kProgressSteps = 20;
constexpr int kProgressPerStep = 12;

uint16_t HeldToTop(double value) {
    return value > kStretchTop ? static_cast<uint16_t>(kStretchTop) : static_cast<uint16_t>(value);
}

// Copies `count` samples into the undo frame and remaps them in place. A block at a time, so the
// remap reads what the copy has just brought into the cache and the copy itself stays a memcpy.
void CopyAndRemap(uint16_t* image, uint16_t* undo, const uint16_t* lut, std::size_t count) {
    constexpr std::size_t kBlock = 4096;
    while (count > 0) {
        const std::size_t n = std::min(count, kBlock);
        std::memcpy(undo, image, n * sizeof *image);
        // Entries are at most 32767, so the shifted result fits 16 bits and its low bit is always
        // 0: sample 1001 reads entry 500 and becomes twice its value.
        for (std::size_t i = 0; i < n; ++i)
            image[i] = static_cast<uint16_t>(lut[image[i] >> 1] << 1);
        image += n;
        undo += n;
        count -= n;
    }
}

}  // namespace

bool BuildNormalTable(uint16_t* lut, int32_t black, int32_t white) {
    if (black >= white)
        return false;
    // There are 128 entries per step of the 0..255 display scale. Black 10 and white 200 give lo
    // 1280, hi 25600 and a slope of 255/190. Entry 25599 then maps to about 32639, and entries
    // from 25600 up map to kStretchTop.
    const int32_t lo = 128 * black;
    const int32_t hi = 128 * white;
    const double k = 255.0 / (white - black);
    const int32_t rampEnd = std::min(hi - 1, kStretchTop);
    for (int32_t i = 0; i < kStretchEntries; ++i) {
        if (i < lo)
            lut[i] = 0;
        else if (i <= rampEnd)
            lut[i] = HeldToTop(static_cast<double>(i - lo) * k);
        else
            lut[i] = kStretchTop;
    }
    return true;
}

bool BuildPowerTable(uint16_t* lut, double exponent) {
    if (exponent == 1.0)
        return false;
    // This scaling makes entry i map to 32768 × (i / 32768)^exponent, so 0 stays 0 and the top
    // stays near the top. With exponent 2, entry 16384 maps to 8192.
    const double k = 1.0 / std::pow(32768.0, exponent - 1.0);
    for (int32_t i = 0; i < kStretchEntries; ++i)
        lut[i] = HeldToTop(std::pow(static_cast<double>(i), exponent) * k);
    return true;
}

void BuildSineTable(uint16_t* lut) {
    // 3.125 / 32600: half a turn and a little over the table's width.
    constexpr double kRadiansPerEntry = 0.00009585889570552147;
    // Entry 0 maps to 0, entry 16384 to 16383 and entry 32767 to about 32766.
    for (int32_t i = 0; i < kStretchEntries; ++i)
        lut[i] = static_cast<uint16_t>((std::sin((i - 16384) * kRadiansPerEntry) + 1.0) * 16383.0);
}

void BuildLogTable(uint16_t* lut) {
    // Entry 0 maps to 0 and entry 32767 to 32761, so no entry needs holding.
    for (int32_t i = 0; i < kStretchEntries; ++i)
        lut[i] = static_cast<uint16_t>(std::log(static_cast<double>(i) + 1.0) * 3151.0);
}

void BuildAntilogTable(uint16_t* lut) {
    constexpr double kRate = 0.00031735956839098697;
    // Entry 0 maps to 0; the curve climbs steeply, and the last entries pass kStretchTop and are
    // held there.
    for (int32_t i = 0; i < kStretchEntries; ++i)
        lut[i] = HeldToTop(std::exp(i * kRate) - 1.0);
}

void BuildNonLinearTable(uint16_t* lut, int32_t power) {
    const double c = power;
    for (int32_t i = 0; i < kStretchEntries; ++i) {
        const double d = i / 32768.0;
        // Entry 0 maps to 0 and the curve bends towards the top. With power 4, entry 8192 (d =
        // 0.25) maps to 32768 / 1.75, about 18724.
        lut[i] = HeldToTop(c * 32768.0 * d / (d * (c - 1.0) + 1.0));
    }
}

bool BuildRemoveBackgroundTable(uint16_t* lut, int32_t level) {
    if (level < 3)
        return false;
    // The ramp starts two display levels below `level`. With level 10, entries below 1024 go to 0,
    // entry 1271 maps to 255, and the top entries pass kStretchTop and are held.
    const int32_t lo = 128 * level - 256;
    const double k = 255.0 / (257 - level);
    for (int32_t i = 0; i < kStretchEntries; ++i)
        lut[i] = i < lo ? uint16_t{0} : HeldToTop(static_cast<double>(i - lo) * k);
    return true;
}

void BuildInvertTable(uint16_t* lut) {
    for (int32_t i = 0; i < kStretchEntries; ++i)
        lut[i] = static_cast<uint16_t>(kStretchTop - i);
}

void ApplyStretchLut(FrameStore& frames, Host& host) {
    WaitCursor wait(host);
    host.OpenProgress(kStretchProgressCaption);
    const FrameGeometry& g = frames.Geometry;
    uint16_t* image = frames.ImageFrame();
    uint16_t* undo = frames.UndoFrame();
    const uint16_t* lut = frames.StretchLut();
    const std::size_t band = static_cast<std::size_t>(g.RowBlock);
    // The label band is copied for undo like the rest, but keeps its stamped text.
    if (IsLabelled(image))
        std::memcpy(undo, image, band * sizeof *image);
    else
        CopyAndRemap(image, undo, lut, band);
    const std::size_t total = static_cast<std::size_t>(g.PixelCount);
    std::size_t at = band;
    // Nineteen steps of StretchStep samples follow the band and the twentieth runs to PixelCount.
    // The split therefore needs band + 19 × StretchStep no greater than PixelCount.
    for (int step = 1; step <= kProgressSteps; ++step) {
        // The last step takes whatever the even steps leave over.
        const std::size_t end =
            step == kProgressSteps ? total : at + static_cast<std::size_t>(g.StretchStep);
        CopyAndRemap(image + at, undo + at, lut, end - at);
        at = end;
        host.SetProgress(step * kProgressPerStep);
    }
    host.CloseProgress();
    host.Repaint();
}

bool RemoveBackgroundStretch(FrameStore& frames, Host& host, int32_t level, bool apply) {
    // The table stays built even when `apply` is false, for the caller to apply later.
    if (!BuildRemoveBackgroundTable(frames.StretchLut(), level))
        return false;
    if (apply)
        ApplyStretchLut(frames, host);
    return true;
}

std::string NormalStretchHistory(int32_t black, int32_t white) {
    return "Normal Stretch : max " + std::to_string(2 * white) +
           " , min : " + std::to_string(2 * black);
}

std::string PowerStretchHistory(double exponent) {
    char text[48];
    std::snprintf(text, sizeof text, "Power Stretch :  %1.1f", exponent);
    return text;
}

std::string NonLinearStretchHistory(int32_t power) {
    return "Non-Linear Stretch : power " + std::to_string(power);
}

std::string RemoveBackgroundHistory(int32_t level) {
    return "Background Removed : min " + std::to_string(2 * level - 4);
}

}  // namespace qdm
