/*
 * Checks that a Hold field shown by ModelDialog reports the button's press and its release to the
 * model as two separate Set calls. The press sends the value 1 and the release sends the value 0,
 * in that order.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "app/model_dialog.h"
#include "core/dialog_model.h"

namespace qdm {
namespace {

// A model that only records what its held button was told.
class HoldModel final : public DialogModel {
  public:
    std::string_view Caption() const override { return "Hold"; }
    std::vector<DialogField> Fields() const override {
        return {{"west", "West", DialogField::Kind::Hold, {}}};
    }
    std::string Get(std::string_view) const override { return {}; }
    bool Set(std::string_view name, std::string_view value, std::string&) override {
        // Each Set is logged as "name=value", so the test can compare the exact values and the
        // order of the calls.
        calls.push_back(std::string(name) + "=" + std::string(value));
        return true;
    }
    bool Accept() override { return true; }
    std::vector<std::string> calls;
};

TEST(HoldButton, PressAndReleaseReachTheModelAsOneAndZero) {
    HoldModel model;
    ModelDialog dialog(model, true);
    auto* button = qobject_cast<QPushButton*>(dialog.Control("west"));
    ASSERT_NE(button, nullptr);
    QTest::mousePress(button, Qt::LeftButton);
    // The press alone must already reach the model, before any release, and only once.
    EXPECT_EQ(model.calls, std::vector<std::string>{"west=1"});
    QTest::mouseRelease(button, Qt::LeftButton);
    // The release adds a second call and leaves the first one in place.
    EXPECT_EQ(model.calls, (std::vector<std::string>{"west=1", "west=0"}));
}

}  // namespace
}  // namespace qdm
