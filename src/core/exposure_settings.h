#pragma once
// The camera's exposure parameters that outlive one exposure and are not kept in the settings
// file: what the camera panel edits, and the state of the acquisition run it starts.

#include <cstdint>

namespace qdm {

struct ExposureSettings {
    // The user sub-frame's size: 2, 3 or 4 for a half, third or quarter of the frame.
    int16_t SubFrameChoice = 2;

    // 'q' thousandths, 'h' hundredths, 't' tenths, 's' seconds, 'm' minutes.
    char ExposureRange = 's';
    int16_t ExposureValue = 1;
    int32_t ExposureMs = 0;
    // "No of Exposures", 1..99; counts down during a run.
    int16_t ExposureCount = 1;
    int32_t ContinuousMode = 0;
    int32_t DelayBeforeExposure = 0;
    int32_t DelayBetweenExposures = 0;  // 0..20
    int32_t DelayInMinutes = 1;
    int32_t AverageExposures = 0;
    int32_t AlternativeSlew = 0;
    int32_t AutoSaveImage = 0;
    int32_t AutoDark = 0;
    int32_t AutoFlat = 0;
    int32_t AutoProcessing = 0;
    int32_t AutochangeExposure = 0;
    int32_t BinFocusFrame = 1;

    // The largest and smallest values the exposure arrows reach in the current range.
    int16_t ExposureMax = 300;
    int16_t ExposureMin = 1;
    // Set by the range buttons and the arrows: the next refresh keeps their value instead of
    // reading back the typed one.
    int32_t KeepTypedValue = 0;

    // The filter wheel's position, 1..FilterCount.
    int16_t FilterPosition = 1;
};

// The state of one acquisition run; none of it is saved.
struct RunState {
    int32_t GuideDuringExposure = 0;
    int32_t GoToAutoguider = 0;
    int32_t StopFocus = 0;
    // The exposure in progress was aborted: it is not read out.
    int32_t AbortRun = 0;
    // This run's copy of ContinuousMode; cleared to end the run.
    int32_t RunContinuous = 0;
    // ExposureCount at the start of the run: the averaging scale of a merged series.
    int16_t SeriesLength = 1;
    // The dark and the flat are resident; the value tells the geometry they were read for.
    int32_t DarkLoaded = 0;
    int32_t FlatLoaded = 0;
    // The guider camera has been found (the guider panel was opened) and is guiding.
    int32_t GuiderDetected = 0;
    int32_t GuidingWithGuider = 0;
    // A guide star has been picked on the guider picture: "Autoguide Photo" may guide with it.
    int32_t GuiderStarPicked = 0;
    // The focus loop has written its display bitmap since start-up: the panel draws it.
    int32_t FocusBitmapWritten = 0;
};

// Default paths of the automatic dark and flat frames.
constexpr const char* kDefaultDarkFramePath = "c:\\dark.def";
constexpr const char* kDefaultFlatFieldPath = "c:\\flat.def";

}  // namespace qdm
