/*
 * Builds the camera's operations from requests: Transfer is the single path to the link, and each
 * Take function clears, waits, reads a window and decodes the link's receive buffer into the frame
 * store. That buffer is shared state, so each decode reads it straight after the Transfer that
 * filled it, with no other transfer between. Exposures up to kLongestCameraTimedMs are timed by
 * the camera: the request carries the time and the read timeout grows by it. Longer ones are
 * waited out on the computer's clock before a plain readout.
 */
#include "camera/camera_commands.h"

#include <algorithm>

#include "platform/clock.h"

namespace qdm {
namespace {

// Reply size of a main-sensor window.
std::size_t MainReplyBytes(const ReadoutWindow& window) {
    // Link::Read refuses any size above kReceiveBufferBytes, so a window too large for the buffer
    // comes back as ReadFailed.
    return window.Pixels() * kMainPixelBytes;
}

// Timed by the camera up to 1000 ms, else a plain readout after the computer's wait.
LinkStatus ReadMainWindow(CameraContext& camera, const ReadoutWindow& window, int32_t exposureMs) {
    // A negative exposure counts as timed and is sent as 0 ms.
    const bool timed = exposureMs <= kLongestCameraTimedMs;
    const RequestBlock request =
        timed ? TimedReadoutRequest(window, static_cast<uint32_t>(std::max(exposureMs, 0)))
              : ReadoutRequest(kMainSensor, window);
    // A timed 400 ms exposure gets 10,400 ms. A plain readout gets only kReadMarginMs, because the
    // caller has already waited out the exposure.
    const uint32_t timeout = kReadMarginMs + (timed ? static_cast<uint32_t>(exposureMs) : 0);
    return Transfer(camera, request, MainReplyBytes(window), timeout);
}

// The target is counted from `from`, not from this call, so time already spent since `from` is not
// waited again.
void WaitFor(Clock& clock, uint32_t from, int32_t ms) {
    clock.WaitUntil(from + static_cast<uint32_t>(ms));
}

}  // namespace

LinkStatus Transfer(CameraContext& camera, const RequestBlock& request, std::size_t replyBytes,
                    uint32_t timeoutMs) {
    // If this write meets a disconnect, the link turns Failed and the read below returns
    // LinkFailed without reaching the transport.
    const LinkStatus written = camera.link.Write(camera.host, request.Sent());
    if (replyBytes == 0)
        return written;
    const LinkStatus read = camera.link.Read(camera.host, replyBytes, timeoutMs);
    return written != LinkStatus::Ok ? written : read;
}

LinkStatus ClearSensor(CameraContext& camera) {
    // Both clears are always sent; the first failure decides the result.
    const LinkStatus first = Transfer(camera, ClearRequest(8), 0, 0);
    const LinkStatus second = Transfer(camera, ClearRequest(0), 0, 0);
    return first != LinkStatus::Ok ? first : second;
}

LinkStatus ReadMainFrame(CameraContext& camera, FrameStore& frames, const MainReadout& readout) {
    // Mode values outside 1 to 5 are read as mode 1, and everything below uses `mode`, not the
    // requested value.
    const int16_t mode =
        readout.readoutMode >= 1 && readout.readoutMode <= 5 ? readout.readoutMode : int16_t{1};
    const ReadoutWindow window =
        MainReadoutWindow(mode, readout.subFrameChoice, readout.subFrameCentre);
    const LinkStatus status = ReadMainWindow(camera, window, readout.exposureMs);
    if (status != LinkStatus::Ok)
        return status;
    // The reply left by the Read just above.
    const uint8_t* reply = camera.link.ReceiveBuffer().data();
    uint16_t* image = frames.ImageFrame();
    switch (mode) {
        case 1:
        case 2:
            DecodeSamples(reply, window.Pixels(), image);
            break;
        case 3:
            Decode3x3(reply, image);
            break;
        case 4:
            Decode4x4(reply, image);
            break;
        default:
            // Only sub-frames record their binning, as a digit: choice 2 gives '2'.
            DecodeSubFrame(readout.subFrameChoice, reply, image);
            frames.SubFrameBinning = static_cast<char>('0' + readout.subFrameChoice);
            break;
    }
    frames.ReadoutMode = mode;
    frames.ModeCharacter = static_cast<char>('0' + mode);
    // FrameMode is 1 for the full frame, 5 for a sub-frame and 2 for the binned modes 2 to 4.
    // BinnedMode is 0 only for mode 1.
    frames.FrameMode = mode == 1 ? 1 : mode == 5 ? 5 : 2;
    frames.BinnedMode = mode == 1 ? 0 : 1;
    frames.ColourImage = 0;
    SetGeometry(frames);
    return LinkStatus::Ok;
}

// Bit 0 is the column phase and bit 1 the row phase. Example: no offsets, centre x = kBinnedWidth
// / 2 + 1, y = kBinnedHeight / 2 gives column 1, row 0, phase 1.
int32_t ReadoutMosaicPhase(bool pixelOffset, bool lineOffset, const MainReadout& readout) {
    int32_t column = pixelOffset ? 1 : 0;
    int32_t row = lineOffset ? 1 : 0;
    switch (readout.readoutMode) {
        case 1:
            break;
        case 5:
            column ^= (readout.subFrameCentre.x - kBinnedWidth / 2) & 1;
            row ^= (readout.subFrameCentre.y - kBinnedHeight / 2) & 1;
            break;
        // Any other mode value, including 2 to 4, has no single matrix phase.
        default:
            return kNoMosaic;
    }
    return column | row << 1;
}

LinkStatus TakeMainExposure(CameraContext& camera, FrameStore& frames, const MainReadout& readout) {
    const LinkStatus cleared = ClearSensor(camera);
    if (cleared != LinkStatus::Ok)
        return cleared;
    // Taken after the second clear, so the wait runs from the start of integration.
    const uint32_t start = camera.clock.Milliseconds();
    if (readout.exposureMs > kLongestCameraTimedMs)
        WaitFor(camera.clock, start, readout.exposureMs);
    return ReadMainFrame(camera, frames, readout);
}

LinkStatus ReadFocusFrame(CameraContext& camera, uint16_t* into, const FocusExposure& focus,
                          int32_t exposureMs) {
    const ReadoutWindow window =
        FocusWindow(focus.focusOrigin, focus.binnedMode, focus.binFocusFrame);
    const LinkStatus status = ReadMainWindow(camera, window, exposureMs);
    if (status == LinkStatus::Ok)
        DecodeFocusFrame(camera.link.ReceiveBuffer().data(), into);
    return status;
}

LinkStatus TakeFocusExposure(CameraContext& camera, FrameStore& frames, const FocusExposure& focus,
                             FocusAnalysis& analysis) {
    const int32_t ms = FocusExposureMs(focus.range, focus.value);
    const LinkStatus cleared = ClearSensor(camera);
    if (cleared != LinkStatus::Ok)
        return cleared;
    // Only LinkFailed stops the clearing; other clear failures are ignored. Each pass waits 10 ms,
    // and the last wait is cut to the deadline. Because ms is above the timed limit, the read
    // below is a plain readout.
    if (ms > kLongestCameraTimedMs) {
        const uint32_t deadline = camera.clock.Milliseconds() + static_cast<uint32_t>(ms);
        while (!Reached(camera.clock.Milliseconds(), deadline)) {
            if (Transfer(camera, ClearRequest(8), 0, 0) == LinkStatus::LinkFailed)
                return LinkStatus::LinkFailed;
            const uint32_t next = camera.clock.Milliseconds() + kFocusClearPaceMs;
            camera.clock.WaitUntil(Reached(next, deadline) ? deadline : next);
        }
    }
    const LinkStatus status = ReadFocusFrame(camera, frames.FocusFrame(), focus, ms);
    if (status == LinkStatus::Ok)
        AnalyseFocusFrame(frames.FocusFrame(), analysis);
    return status;
}

LinkStatus TakeMainGuideFrame(CameraContext& camera, FrameStore& frames, const FocusExposure& focus,
                              int32_t focusStretch, bool displayToggle) {
    const int32_t ms = FocusExposureMs(focus.range, focus.value);
    const LinkStatus cleared = ClearSensor(camera);
    if (cleared != LinkStatus::Ok)
        return cleared;
    // Exposures from 500 ms wait here, and ReadMainWindow still picks timed or plain by
    // kLongestCameraTimedMs.
    if (ms >= 500)
        WaitFor(camera.clock, camera.clock.Milliseconds(), ms);
    const LinkStatus status = ReadFocusFrame(camera, frames.ImageFrame(), focus, ms);
    if (status == LinkStatus::Ok)
        ApplyGuideGain(frames.ImageFrame(), focusStretch, displayToggle);
    return status;
}

LinkStatus ClearGuider(CameraContext& camera, bool clearCamera) {
    const ReadoutWindow window = GuiderClearWindow(clearCamera);
    // Reads window.Pixels() bytes into the receive buffer; nothing decodes them.
    return Transfer(camera, ReadoutRequest(kGuiderHead, window), window.Pixels(), kReadMarginMs);
}

LinkStatus ReadGuiderFrame(CameraContext& camera, FrameStore& frames,
                           const GuiderExposure& guider) {
    const ReadoutWindow window = GuiderWindow(guider.bin2x2);
    const LinkStatus status =
        Transfer(camera, ReadoutRequest(kGuiderHead, window), window.Pixels(), kReadMarginMs);
    if (status != LinkStatus::Ok)
        return status;
    // The widened frame goes into GuideFrame before cleaning, which works on it in place with
    // GuideFrame2.
    WidenGuiderFrame(camera.link.ReceiveBuffer().data(), guider.bin2x2, frames.GuideFrame());
    // The guider dark is the frame store's, so no caller carries a pointer to it between reads.
    GuiderCleaning cleaning = guider.cleaning;
    // A copy, so the caller's cleaning settings stay unchanged.
    if (cleaning.dark == nullptr)
        cleaning.dark = frames.GuideFrame3();
    CleanGuiderFrame(frames.GuideFrame(), frames.GuideFrame2(), cleaning);
    return LinkStatus::Ok;
}

LinkStatus TakeGuiderExposure(CameraContext& camera, FrameStore& frames,
                              const GuiderExposure& guider) {
    const int32_t ms = GuiderExposureMs(guider.range, guider.value);
    if (guider.clearCamera) {
        const LinkStatus cleared = ClearGuider(camera, true);
        // Only a lost link stops the exposure; a clear that timed out still goes on to the wait
        // and the read.
        if (cleared == LinkStatus::LinkFailed)
            return cleared;
    }
    // The wait is counted from after the clearing readout, not from the call.
    WaitFor(camera.clock, camera.clock.Milliseconds(), ms);
    return ReadGuiderFrame(camera, frames, guider);
}

}  // namespace qdm
