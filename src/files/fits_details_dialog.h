#pragma once
// The "FITS DETAILS" dialog: the header texts and numbers of the current image (and of the
// autosaves), the time difference to UT, the 8-bit choice, the frame type (IMAGETYP) and the
// preference for FITS files in the exact older layout.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/dialog_model.h"

namespace qdm {

struct FitsDetails;

class FitsDetailsDialog final : public DialogModel {
  public:
    // Shows the values of `fits`; "Continue" (Accept) writes every field back into it.
    explicit FitsDetailsDialog(FitsDetails& fits);

    std::string_view Caption() const override { return "FITS DETAILS"; }
    std::vector<DialogField> Fields() const override;
    std::string Get(std::string_view name) const override;
    bool Set(std::string_view name, std::string_view value, std::string& error) override;
    bool Accept() override;

  private:
    FitsDetails& fits_;
    std::vector<std::string> texts_;  // one per entry of the field table, as the controls show
    int utOffset_ = 0;
    bool eightBit_ = false;
    std::size_t frameType_ = 0;
    bool exactOld_ = false;
};

}  // namespace qdm
