#pragma once
// Little-endian field encoders for the fixed-layout headers of bitmap and TIFF files.

#include <cstdint>

namespace qdm {

inline void PutLE16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value & 0xff);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xff);
}

inline void PutLE32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value & 0xff);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xff);
    at[2] = static_cast<uint8_t>((value >> 16) & 0xff);
    at[3] = static_cast<uint8_t>((value >> 24) & 0xff);
}

}  // namespace qdm
