#pragma once
// The dialogs of the stretches that take a value: Normal Stretch (black and white levels over
// the display histogram), Power Law Stretch and Non-Linear Stretch. Each is made afresh when its
// command starts, so it starts from its defaults every time.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/dialog_model.h"
#include "core/report.h"

namespace qdm {

class FrameStore;
class Host;

// The actions of a scroll bar's arrows and page areas. "Up" is towards the lower value.
enum class ScrollAction { LineUp, LineDown, PageUp, PageDown };

class NormalStretchDialog final : public DialogModel {
  public:
    enum class Bar { Black, White };
    static constexpr int32_t kMaxBlack = 255;
    static constexpr int32_t kMinWhite = 1;
    static constexpr int32_t kMaxWhite = 300;

    NormalStretchDialog(const FrameStore& frames, Host& host) : frames_(frames), host_(host) {}

    std::string_view Caption() const override { return "Normal Stretch"; }
    std::vector<DialogField> Fields() const override;
    std::string Get(std::string_view name) const override;
    // "black" and "white" take a thumb position, which the bar refuses when it would not keep
    // black below white; "help" presses Help.
    bool Set(std::string_view name, std::string_view value, std::string& error) override;
    bool Accept() override { return true; }

    void Scroll(Bar bar, ScrollAction action);
    // The thumb dragged to `position`; false when the bar keeps its level.
    bool Drag(Bar bar, int32_t position);
    void ShowHelp();

    int32_t black() const { return black_; }
    int32_t white() const { return white_; }

    // What the dialog draws, in its own pixels: the display histogram above, and below it the
    // white strip with a marker at each level.
    bool HasPicture() const override { return true; }
    ToolReport Picture() const override;

  private:
    const FrameStore& frames_;
    Host& host_;
    int32_t black_ = 0;
    int32_t white_ = 255;
};

class PowerLawDialog final : public DialogModel {
  public:
    // The bar's positions are tenths of the exponent.
    static constexpr int32_t kMinPosition = 1;
    static constexpr int32_t kMaxPosition = 30;

    explicit PowerLawDialog(Host& host) : host_(host) {}

    std::string_view Caption() const override { return "Power Law Stretch"; }
    std::vector<DialogField> Fields() const override;
    std::string Get(std::string_view name) const override;
    bool Set(std::string_view name, std::string_view value, std::string& error) override;
    bool Accept() override { return true; }

    // The arrows step by 0.1, down only while the exponent is above 0.2, up only below 3.0.
    void LineDown();
    void LineUp();
    void Drag(int32_t position);
    void ShowHelp();

    double exponent() const { return position_ / 10.0; }

  private:
    Host& host_;
    int32_t position_ = 10;
};

class NonLinearDialog final : public DialogModel {
  public:
    static constexpr int32_t kDefaultPower = 25;

    explicit NonLinearDialog(Host& host) : host_(host) {}

    std::string_view Caption() const override { return "Non-Linear Stretch"; }
    std::vector<DialogField> Fields() const override;
    std::string Get(std::string_view name) const override;
    bool Set(std::string_view name, std::string_view value, std::string& error) override;
    // Takes a typed power of 1..50; anything else puts 25 back and keeps the dialog open.
    bool Accept() override;

    // The arrows first take a typed power of 1..50, then step within 2..50.
    void ArrowDown();
    void ArrowUp();
    void ShowHelp();

    int32_t power() const { return power_; }

  private:
    void TakeTyped();

    Host& host_;
    int32_t power_ = kDefaultPower;
    std::string typed_ = std::to_string(kDefaultPower);
};

}  // namespace qdm
