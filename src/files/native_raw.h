#pragma once
// The program's own raw image files (KD files), flat files and the second operands of dark
// subtraction and flat fielding.

#include <string>

#include "files/file_context.h"

namespace qdm {

// The lengths by which a native file is recognised: a binned frame with its trailer, a plain full
// frame, a full frame with its trailer, and a full colour image (frame and three planes).
constexpr long long kNativeBinnedLength = 723'850;
constexpr long long kNativePlainFullLength = 2'895'360;
constexpr long long kNativeFullLength = 2'895'370;
constexpr long long kNativeFullColourLength = 11'581'450;
bool IsNativeLength(long long length);

enum class OperandPurpose { Dark, Flat };

// Writes the current image in the variant its state calls for; shows its own failures.
// Returns 0 on success, 1 on failure.
int SaveNative(FileContext io, const std::string& path);
// Writes the current image as a flat file; shows its own failures. 0 success, 1 failure.
int SaveFlat(FileContext io, const std::string& path);
// The native branch of the loader, for a file of one of the native lengths. Reads into staging
// first; on success fills ImageFrame (and the colour planes), sets the geometry flags and returns
// 0; returns 1 and leaves the image untouched when the file cannot be read.
int LoadNativeImage(FileContext io, const std::string& path, long long length);
// Reads a native file into WorkFrame (and ColourWorkPlanes) as the second operand. 0 or 1.
// `binned`, when given, tells on success whether the operand is a binned plane.
int LoadOperand(FileContext io, const std::string& path, OperandPurpose purpose,
                bool* binned = nullptr);

}  // namespace qdm
