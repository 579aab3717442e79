#pragma once
// The dialogs of the unsharp mask and the median filter: a radius and a power, each on a small
// scroll bar whose arrows step by one within its range. Each is made afresh when its command
// starts, so it starts from its defaults every time.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/dialog_model.h"

namespace qdm {

class Host;

// Radius and power on two bars, the common part of both dialogs.
class RadiusPowerDialog : public DialogModel {
  public:
    enum class Bar { Radius, Power };

    std::vector<DialogField> Fields() const override;
    std::string Get(std::string_view name) const override;
    // "radius" and "power" take a bar position within the bar's range; "help" presses Help.
    bool Set(std::string_view name, std::string_view value, std::string& error) override;
    bool Accept() override { return true; }

    // An arrow: -1 towards the lower value, +1 towards the higher; the bar stops at its ends.
    void Arrow(Bar bar, int32_t step);
    virtual void ShowHelp() = 0;

    int32_t radius() const { return radius_; }
    int32_t power() const { return power_; }

  protected:
    RadiusPowerDialog(Host& host, int32_t radius, int32_t maxRadius, int32_t power,
                      int32_t maxPower)
        : host_(host), radius_(radius), maxRadius_(maxRadius), power_(power), maxPower_(maxPower) {}
    // The power as its box shows it.
    virtual std::string PowerText() const { return std::to_string(power_); }

    Host& host_;

  private:
    int32_t radius_;
    int32_t maxRadius_;
    int32_t power_;
    int32_t maxPower_;
};

class UnsharpMaskDialog final : public RadiusPowerDialog {
  public:
    explicit UnsharpMaskDialog(Host& host) : RadiusPowerDialog(host, 3, 7, 1, 7) {}
    std::string_view Caption() const override { return "Unsharp Mask Filter"; }
    void ShowHelp() override;
};

// The power is in tenths: its bar runs 1..10 and its box shows 0.1..1.0.
class MedianFilterDialog final : public RadiusPowerDialog {
  public:
    explicit MedianFilterDialog(Host& host) : RadiusPowerDialog(host, 1, 3, 6, 10) {}
    std::string_view Caption() const override { return "Median Filter"; }
    void ShowHelp() override;

  protected:
    std::string PowerText() const override;
};

}  // namespace qdm
