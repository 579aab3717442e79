#pragma once
// FITS files written by other programs (stacking and processing tools, other capture programs):
// any valid FITS file whose image has the camera's full or binned size, as one plane or as a
// red-green-blue cube, in any BITPIX. The program's own files, recognised by their lengths, never
// come here.

#include <optional>
#include <string>

#include "files/file_context.h"

namespace qdm {

// The header fields a foreign file may carry for the FITS details; a field the file lacks is left
// empty, so that the details keep their reset value.
struct ForeignFitsHeader {
    std::optional<std::string> Object;
    std::optional<std::string> Telescope;
    std::optional<std::string> Observer;
    std::optional<std::string> Instrument;
    std::optional<std::string> Filter;
    std::optional<std::string> DateObs;
    std::optional<std::string> TimeObs;
    std::optional<double> ExposureSeconds;
    std::optional<std::string> HistoryText;
};

// What a foreign file held, once it has been read whole.
struct ForeignFitsImage {
    bool binned = false;
    bool colour = false;
    bool unsignedZero = true;  // the file's BZERO was 0, as UnsignedFits records it
    ForeignFitsHeader header;
};

// Reads the image of a foreign FITS file (the primary image, or the first extension when the
// primary header has none and that extension is an image) into the scratch buffers. The headers
// are checked before CFITSIO opens the file: a compressed file, a table or a tile-compressed
// image is refused unread. WorkFrame receives the frame, or for a colour cube the luminance, and
// ColourWorkPlanes the colour planes (red, blue, green as held). A mono file leaves
// ColourWorkPlanes alone. The samples are converted to 16 bits:
//   - integer data (BITPIX 8 with a BZERO of -128, 16, 32, 64, with integral BZERO and BSCALE):
//     the physical values, held to 0..65535, so 16-bit unsigned data come back exactly;
//   - plain 8-bit data (BITPIX 8, no scaling): display levels 0..255, spread by 257 over
//     0..65535;
//   - floating-point values (BITPIX -32 or -64, or integers with a fractional BZERO or BSCALE):
//     normalised data (no finite value above kNormalisedLimit) are scaled by 65535, anything else
//     is taken as ADU; both rounded to the nearest integer and held to 0..65535, a NaN gives 0.
// Rows come in file order, the image's first row first, as the program's own FITS files hold them;
// only the program's own RGB files, which hold the bottom row first, are turned back.
// Returns false, with `image` and the current image untouched, when the file is not FITS, holds no
// such image or cannot be read to its end; the scratch buffers may then hold part of it.
bool ReadForeignFits(const std::string& path, FrameStore& frames, ForeignFitsImage& image);

// The largest value a floating-point image may hold to be taken as normalised 0..1: a little
// headroom for processed images that overshoot 1, while a frame in ADU whose brightest sample is
// 2 ADU holds no picture anyway.
constexpr double kNormalisedLimit = 2.0;

// The loader's branch for files of any length it does not know: reads the file with
// ReadForeignFits and, only when that succeeded, makes it the current image (full or binned
// geometry, frame mode 1, 2, or 5 for a binned colour image as for a native sub-frame), resets the
// FITS details and the processing history and fills the details from the header. Shows nothing.
// Returns 0 when loaded, 1 when refused (nothing changed but the scratch buffers).
int LoadForeignFits(FileContext io, const std::string& path);

}  // namespace qdm
