#pragma once
// The FITS header texts and numbers shared by the FITS writer and reader, the FITS DETAILS dialog
// and the settings file.

#include <cstdint>
#include <string>

namespace qdm {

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
};

}  // namespace qdm
