#pragma once
// The camera operations built from requests: clearing, the main readout in every mode, the focus
// exposure, the main camera's guide frame and the guider head's exposure. Each one decodes its
// reply into the frame store only when the transfer delivered it whole; a failed readout leaves
// the frames as they were.

#include <cstdint>

#include "camera/camera_link.h"
#include "camera/camera_request.h"
#include "camera/readout_decode.h"
#include "core/fits_details.h"
#include "core/frame_store.h"

namespace qdm {

class Clock;
class Host;

struct CameraContext {
    CameraLink& link;
    Host& host;
    Clock& clock;
};

// A read is given up this long after the camera should have started sending; the transport adds
// the time the reply takes over its bus.
constexpr uint32_t kReadMarginMs = 10'000;
// The focus exposure's clears repeat at this pace rather than flooding the bus.
constexpr uint32_t kFocusClearPaceMs = 10;

// Two clears, 8 then 0. The sensor integrates from the second.
LinkStatus ClearSensor(CameraContext& camera);

// Writes `request` and, when `replyBytes` is not 0, reads the reply. A failed write does not
// stop the read; the first failure is returned.
LinkStatus Transfer(CameraContext& camera, const RequestBlock& request, std::size_t replyBytes,
                    uint32_t timeoutMs);

struct MainReadout {
    int16_t readoutMode = 1;
    int16_t subFrameChoice = 2;
    IntPair subFrameCentre{696, 520};
    int32_t exposureMs = 0;
};

// Reads the main frame: a timed readout when the exposure is at most 1000 ms, else a plain one.
// Decodes into ImageFrame and sets the geometry and the readout bookkeeping (ModeCharacter,
// SubFrameBinning).
LinkStatus ReadMainFrame(CameraContext& camera, FrameStore& frames, const MainReadout& readout);

// The colour matrix at the first sample of the frame a readout delivers (FitsDetails::MosaicPhase):
// the matrix phase of the sensor's first pixel (Pixel Offset, Line Offset) moved to the sensor
// pixel the frame starts at. A sub-frame of every size is placed so that its first sample stands
// for the sensor pixel SubFrameCentre - (348, 260). Binned frames mix the matrix's colours:
// kNoMosaic.
int32_t ReadoutMosaicPhase(bool pixelOffset, bool lineOffset, const MainReadout& readout);

// A whole exposure: clear, the computer's wait when the camera does not time it, readout.
LinkStatus TakeMainExposure(CameraContext& camera, FrameStore& frames, const MainReadout& readout);

struct FocusExposure {
    char range = 's';
    int32_t value = 1;
    IntPair focusOrigin{586, 451};
    bool binnedMode = false;
    bool binFocusFrame = true;
};

// Reads the 128 x 128 focus window into `into` (16,384 samples); a failed read leaves it as it
// was.
LinkStatus ReadFocusFrame(CameraContext& camera, uint16_t* into, const FocusExposure& focus,
                          int32_t exposureMs);

// One pass of the focus loop: clear; for more than 1000 ms keep clearing (value 8) until the
// time is up; read the focus frame into FocusFrame (the current image is not touched); analyse
// it.
LinkStatus TakeFocusExposure(CameraContext& camera, FrameStore& frames, const FocusExposure& focus,
                             FocusAnalysis& analysis);

// The main camera's guide frame: as the focus exposure, but into the first samples of ImageFrame
// (the picture main-camera guiding shows and measures), the wait sends nothing and runs from
// 500 ms on; the gain follows the readout.
LinkStatus TakeMainGuideFrame(CameraContext& camera, FrameStore& frames, const FocusExposure& focus,
                              int32_t focusStretch, bool displayToggle);

struct GuiderExposure {
    char range = 's';
    int32_t value = 1;
    bool bin2x2 = false;
    bool clearCamera = false;
    GuiderCleaning cleaning;
};

// The dummy readout that empties the guider head (its reply is dropped).
LinkStatus ClearGuider(CameraContext& camera, bool clearCamera);
// Reads the guider head into GuideFrame and cleans it.
LinkStatus ReadGuiderFrame(CameraContext& camera, FrameStore& frames, const GuiderExposure& guider);
// The guider head integrates from its previous readout: "Clear Camera" makes that the clearing
// readout just before the wait.
LinkStatus TakeGuiderExposure(CameraContext& camera, FrameStore& frames,
                              const GuiderExposure& guider);

}  // namespace qdm
