#pragma once
// The dialogs of the colour correction tools: the colour balance with its three plane histograms,
// and the chromatism shifts. Each is made afresh when its command starts, so every bar starts
// from its default.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/dialog_model.h"
#include "core/report.h"
#include "processing/colour/colour_tools.h"
#include "processing/stretch_dialogs.h"

namespace qdm {

class FrameStore;
class Host;

class ColourBalanceDialog final : public DialogModel {
  public:
    enum class Bar { Start, Min, Max };
    static constexpr int32_t kMinStart = -10;
    static constexpr int32_t kMaxStart = 100;
    static constexpr int32_t kMinMin = -10;
    static constexpr int32_t kMaxMin = 255;
    static constexpr int32_t kMaxMax = 300;

    // Counts the plane histograms of the current image; `saturation` is the setting shown.
    ColourBalanceDialog(const FrameStore& frames, Host& host, int16_t saturation);

    std::string_view Caption() const override { return "Colour Starting Balance"; }
    std::vector<DialogField> Fields() const override;
    std::string Get(std::string_view name) const override;
    // The bars take a thumb position, which they may refuse (see Drag); "help" presses Help.
    bool Set(std::string_view name, std::string_view value, std::string& error) override;
    bool Accept() override { return true; }
    std::string_view AcceptCaption() const override { return "Apply"; }
    bool HasPicture() const override { return true; }
    // The three histograms side by side, red, green, blue, with the Start line of each and marks
    // at the applied Min and Max.
    ToolReport Picture() const override;

    // `plane` is an index of ColourPlanes().
    void Scroll(std::size_t plane, Bar bar, ScrollAction action);
    // False when the bar keeps its value.
    bool Drag(std::size_t plane, Bar bar, int32_t position);
    void ScrollSaturation(ScrollAction action);
    void ShowHelp();

    const std::array<PlaneBalance, 3>& balance() const { return balance_; }
    int16_t saturation() const { return saturation_; }
    bool saturationChanged() const { return saturation_ != startSaturation_; }
    // Every bar at its default and the saturation as it was: Apply has nothing to do.
    bool Unchanged() const;
    const PlaneHistogram& histogram(std::size_t plane) const { return histograms_[plane]; }

    // The values kept for drawing, within 0..255.
    int32_t appliedMin(std::size_t plane) const;
    int32_t appliedMax(std::size_t plane) const;

  private:
    Host& host_;
    std::array<PlaneHistogram, 3> histograms_{};
    std::array<PlaneBalance, 3> balance_{};
    int16_t saturation_;
    int16_t startSaturation_;
};

class ChromatismDialog final : public DialogModel {
  public:
    static constexpr int32_t kLimit = 3;
    enum class Shift { RedHorizontal, BlueHorizontal, RedVertical, BlueVertical };

    explicit ChromatismDialog(Host& host) : host_(host) {}

    std::string_view Caption() const override { return "CHROMATIC ADJUSTMENT"; }
    std::vector<DialogField> Fields() const override;
    std::string Get(std::string_view name) const override;
    bool Set(std::string_view name, std::string_view value, std::string& error) override;
    bool Accept() override { return true; }

    // The arrows step by 1 within -3..3; a page click steps like an arrow.
    void Scroll(Shift shift, ScrollAction action);
    void ShowHelp();

    const ChromatismShifts& shifts() const { return shifts_; }

  private:
    Host& host_;
    ChromatismShifts shifts_{};
};

}  // namespace qdm
