#pragma once
// FITS files as this program writes them (a fixed 72-card header, then the frame, padded to whole
// 2,880-byte blocks), the reader that takes back only such files, and the numbered autosaves of
// new exposures.

#include <cstdint>
#include <string>
#include <string_view>

namespace qdm {

struct FileContext;
struct FitsDetails;
class FrameStore;
class Host;
class SafeFile;

constexpr long long kFitsCardBytes = 80;
constexpr long long kFitsHeaderCards = 72;
constexpr long long kFitsHeaderBytes = kFitsCardBytes * kFitsHeaderCards;  // 5,760
// The header of the older files: one 2,880-byte block.
constexpr long long kOldFitsHeaderBytes = 2880;

constexpr long long kFitsBlockBytes = 2880;

// File lengths that tell the loader what a FITS file holds. The files written today end at the
// last 2,880-byte block of their data, as the FITS standard asks:
constexpr long long kFitsFullLength = 2'903'040;  // full 2-D, or binned four-plane
constexpr long long kFitsBinnedLength = 731'520;
constexpr long long kFitsFullColourLength = 11'589'120;
// the exact older files carried 480 bytes more (and are still written on request):
constexpr long long kExactFitsFullLength = 2'903'520;  // full 2-D, or binned four-plane
constexpr long long kExactFitsBinnedLength = 732'000;
constexpr long long kExactFitsFullColourLength = 11'589'600;
// and the oldest ones had a single header block.
constexpr long long kOldFitsLength = 2'898'240;

// The colour matrix names of the BAYERPAT card by matrix phase (see kNoMosaic).
constexpr const char* kBayerPatterns[4] = {"RGGB", "GRBG", "GBRG", "BGGR"};

// True for a date other FITS readers take: "YYYY-MM-DD", optionally followed by
// "Thh:mm:ss[.s...]", or the older "DD/MM/YY".
bool IsFitsDate(std::string_view text);

// Writes the current image with the header texts of `fits`, in the standard layout or, with
// fits.ExactOldFiles, in the exact older one.
//   eightBit: one byte per sample (ignored for an RGB file);
//   rgb: the three RGB output planes held in ColourWorkPlanes instead of the image;
//   frameMode: 1 full frame, 2 binned, 5 sub-frame (names the geometry in a HISTORY card).
// A colour image is written with its colour planes (the four-plane file) unless `rgb` or
// `eightBit` is set; an 8-bit save of a colour image writes the plain 2-D 8-bit file of its
// luminance, since 8-bit samples cannot carry the raw colour planes.
// The bytes go to a temporary file that replaces `path` only when every write succeeded.
// Returns 0 on success, 1 on failure; a failed colour-plane write also shows message 18.
int WriteFits(Host& host, const std::string& path, FrameStore& frames, FitsDetails& fits,
              bool eightBit, bool rgb, int32_t frameMode);
// The same file's bytes into `file`, opened already; the caller gives it its name. 0 or 1.
int WriteFitsTo(Host& host, SafeFile& file, FrameStore& frames, FitsDetails& fits, bool eightBit,
                bool rgb, int32_t frameMode);

// Reads a FITS file of `length` bytes that this program wrote. The whole layout is checked and
// the samples are read into WorkFrame (and ColourWorkPlanes) first; only a good file replaces
// the image, the colour planes and flag, the geometry, the processing history and the FITS
// details (reset first, as for every load, then filled from the header).
// Returns 0 success, 1 the file cannot be read, 2 the file was not written by this program; on
// 1 and 2 nothing has changed.
int ReadFits(const std::string& path, long long length, FrameStore& frames, FitsDetails& fits);

// Empties the processing history and the per-image header texts and numbers before a load.
void ResetFitsDetails(FitsDetails& fits, FrameStore& frames);

// Writes the current image as the next numbered file "IMG<n>.FIT" of the autosave directory,
// stamped with the mid-point of the last exposure in UT, and then saves the settings so that the
// counter persists. Returns 0 on success, 1 when the FITS file was not written, or the settings
// save's status.
int Autosave(FileContext io);

}  // namespace qdm
