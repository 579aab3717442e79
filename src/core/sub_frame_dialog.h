#pragma once
// "Sub-Frame Selection": the size of the high-resolution sub-frame. A button sets the choice and
// the size at once; Cancel (closing without OK) puts both back.

#include <string>
#include <string_view>
#include <vector>

#include "core/dialog_model.h"
#include "core/exposure_settings.h"
#include "core/frame_store.h"

namespace qdm {

class Host;

class SubFrameDialog final : public DialogModel {
  public:
    SubFrameDialog(FrameStore& frames, ExposureSettings& exposure, Host& host)
        : frames_(frames),
          exposure_(exposure),
          host_(host),
          openedChoice_(exposure.SubFrameChoice),
          openedSize_(frames.SubFrameSize) {}

    std::string_view Caption() const override { return "Sub-Frame Selection"; }
    std::vector<DialogField> Fields() const override;
    std::string Get(std::string_view name) const override;
    bool Set(std::string_view name, std::string_view value, std::string& error) override;
    bool Accept() override { return true; }
    void Reject() override;

    // "Help": what the choice is for, in a box of its own.
    void ShowHelp();

  private:
    FrameStore& frames_;
    ExposureSettings& exposure_;
    Host& host_;
    const int16_t openedChoice_;
    const IntPair openedSize_;
};

}  // namespace qdm
