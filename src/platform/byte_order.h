#pragma once
// Samples in files that keep them as the camera's memory held them: 16-bit little-endian.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace qdm {

// Turns 16-bit samples read as little-endian bytes into native values, in place.
inline void LittleEndianToNative(uint16_t* samples, std::size_t count) {
    if constexpr (std::endian::native != std::endian::little) {
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = static_cast<uint16_t>((samples[i] << 8) | (samples[i] >> 8));
    } else {
        (void)samples;
        (void)count;
    }
}

// The little-endian bytes of `count` samples: the samples themselves where memory already holds
// them so, else encoded into `stage` (room for 2 x count bytes).
inline const void* LittleEndianBytes(const uint16_t* samples, std::size_t count, uint8_t* stage) {
    if constexpr (std::endian::native == std::endian::little) {
        (void)count;
        (void)stage;
        return samples;
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            stage[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
            stage[2 * i + 1] = static_cast<uint8_t>(samples[i] >> 8);
        }
        return stage;
    }
}

}  // namespace qdm
