#pragma once
// The FITS header texts and numbers shared by the FITS writer and reader, the FITS DETAILS dialog
// and the settings file.

#include <cstdint>
#include <string>

namespace qdm {

// How the frame was taken or saved, for the IMAGETYP card.
enum class FrameType : int32_t { Light, Dark, Flat };

// The colour matrix at the first sample of a raw mosaic: the red site's column in bit 0 and its
// row in bit 1 (the matrix phase's Pixel Offset and Line Offset). kNoMosaic: any other image.
constexpr int32_t kNoMosaic = -1;

struct FitsDetails {
    std::string Object;
    std::string Observer;
    std::string Origin;
    std::string Telescope;
    std::string Instrument = "Vantorix CCD";
    std::string DateObs;
    std::string TimeObs;
    std::string Filter = "None";
    std::string HistoryText;
    std::string CommentText;
    double PixelWidth = 0.0074;
    double PixelHeight = 0.0074;
    double ExposureSeconds = 0.0;
    double FocalLength = 0.0;
    double Aperture = 0.0;
    int16_t UtOffsetHours = 0;
    int32_t EightBitFits = 0;
    int32_t UnsignedFits = 1;
    // The start of the exposure that made the current image, UT, "YYYY-MM-DDThh:mm:ss.sss";
    // empty for an image that was not exposed here and not loaded with one.
    std::string ExposureStart;
    // The image as the camera read it, full frame or sub-frame: where its colour matrix starts
    // (see kNoMosaic). Binned, synthesised, extracted and guider images have none.
    int32_t MosaicPhase = kNoMosaic;
    FrameType ImageType = FrameType::Light;
    // A preference kept in the extra settings file: FITS files in the older exact layout (the
    // lengths that name their shape, trailing bytes, little-endian colour planes, RGB rows bottom
    // first, no cards beyond the older ones) for software that recognises them by length.
    int32_t ExactOldFiles = 0;
};

}  // namespace qdm
