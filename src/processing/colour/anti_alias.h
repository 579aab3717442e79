#pragma once
// The anti-alias filter of a colour image: the fine detail common to the three planes (what a
// smoothing takes away) is laid back over a median of each plane, so the colour noise of the
// mosaic goes while the stars stay sharp.

namespace qdm {

class FrameStore;
class Host;

constexpr const char* kAntiAliasProgressCaption = "ANTI-ALIAS PROGRESS";

// Takes the colour undo copy, then filters the three colour planes in place. Samples within three
// of an edge keep their values. Opens and closes the progress window.
void AntiAlias(FrameStore& frames, Host& host);

}  // namespace qdm
