// The processing commands: the contrast stretches, the filters and the undo of the last one.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "commands/app_state.h"
#include "commands/command_table.h"
#include "commands/rebuild_display.h"
#include "display/display_map.h"
#include "processing/convolve.h"
#include "processing/filter_dialogs.h"
#include "processing/filters.h"
#include "processing/stretch.h"
#include "processing/stretch_dialogs.h"

namespace qdm {
namespace {

// What the end of a paint of the current image leaves behind: the interior histogram and the
// background level from it. The batch tool never paints, so the commands that read them make
// them here, and the window gets the same values its last paint made.
void EstimateBackgroundAsPainted(AppState& state) {
    // Only the level is kept. NormalStretch and RemoveBackground call this first, and
    // RemoveBackground takes the level from here for both its stretch and its history line.
    state.display.BackgroundLevel = InteriorBackgroundLevel(state.frames);
}

// The table just built goes over the image and the picture follows.
void ApplyAndShow(AppState& state) {
    // The wait cursor stays up until the function returns, over both the pass of the lookup table
    // across the image and the rebuild of the picture.
    WaitCursor wait(state.host);
    ApplyStretchLut(state.frames, state.host);
    RebuildDisplay(state);
}

CommandResult Cancelled(AppState& state) {
    // The repaint redraws the window under the dismissed dialog; the image is not touched.
    state.host.Repaint();
    return CommandResult::Cancelled;
}

CommandResult NormalStretch(AppState& state) {
    // The background is estimated before the dialog opens, so even a cancelled dialog leaves the
    // level set as a paint would.
    EstimateBackgroundAsPainted(state);
    NormalStretchDialog dialog(state.frames, state.host);
    if (!state.host.RunDialog(dialog))
        return Cancelled(state);
    // When the builder refuses the table, the command ends as done, with the image unchanged and
    // no history line.
    if (!BuildNormalTable(state.frames.StretchLut(), dialog.black(), dialog.white()))
        return CommandResult::Done;
    ApplyAndShow(state);
    AddHistory(state.frames, NormalStretchHistory(dialog.black(), dialog.white()));
    return CommandResult::Done;
}

CommandResult PowerLawStretch(AppState& state) {
    PowerLawDialog dialog(state.host);
    if (!state.host.RunDialog(dialog))
        return Cancelled(state);
    // As with the normal stretch, a refused exponent leaves both the image and the history
    // untouched.
    if (!BuildPowerTable(state.frames.StretchLut(), dialog.exponent()))
        return CommandResult::Done;
    ApplyAndShow(state);
    AddHistory(state.frames, PowerStretchHistory(dialog.exponent()));
    return CommandResult::Done;
}

CommandResult NonLinearStretch(AppState& state) {
    NonLinearDialog dialog(state.host);
    if (!state.host.RunDialog(dialog))
        return Cancelled(state);
    BuildNonLinearTable(state.frames.StretchLut(), dialog.power());
    // This one records itself before it runs.
    AddHistory(state.frames, NonLinearStretchHistory(dialog.power()));
    ApplyAndShow(state);
    return CommandResult::Done;
}

CommandResult RemoveBackground(AppState& state) {
    EstimateBackgroundAsPainted(state);
    // The level is copied before the stretch so the history line records the same value the
    // stretch was given.
    const int32_t level = state.display.BackgroundLevel;
    {
        WaitCursor wait(state.host);
        // When the stretch reports false the command returns at once, with no rebuild and no
        // history, and the wait cursor ends with the scope.
        if (!RemoveBackgroundStretch(state.frames, state.host, level, true))
            return CommandResult::Done;
        RebuildDisplay(state);
    }
    // The braces end the wait cursor before the history is written.
    AddHistory(state.frames, RemoveBackgroundHistory(level));
    return CommandResult::Done;
}

// The stretches without a dialog.
template <void (*Build)(uint16_t*)>
CommandResult FixedStretch(AppState& state, const char* history) {
    // Build is fixed at compile time, so each binding below makes its own instance. With no branch
    // here, every one of them applies its table and adds its history.
    Build(state.frames.StretchLut());
    ApplyAndShow(state);
    AddHistory(state.frames, history);
    return CommandResult::Done;
}

// How every filter command ends: the filter under the wait cursor, the picture rebuilt, then the
// filter's history line.
CommandResult Filtered(AppState& state, const std::function<void()>& filter,
                       std::string_view history) {
    {
        WaitCursor wait(state.host);
        // The filter lambdas capture the caller's locals by reference. This holds because filter
        // runs here, before the caller returns.
        filter();
        RebuildDisplay(state);
    }
    AddHistory(state.frames, history);
    return CommandResult::Done;
}

CommandResult KernelFilter(AppState& state, const ConvolutionKernel& kernel) {
    // The kernel carries its own history text, so this one function serves all six kernel
    // commands.
    return Filtered(
        state, [&] { Convolve(state.frames, state.host, kernel); }, kernel.history);
}

CommandResult UnsharpMaskCommand(AppState& state) {
    UnsharpMaskDialog dialog(state.host);
    if (!state.host.RunDialog(dialog))
        return Cancelled(state);
    // Radius and power are read from the dialog twice, once for the filter and once for the
    // history, so both see the same values.
    return Filtered(
        state, [&] { UnsharpMask(state.frames, state.host, dialog.radius(), dialog.power()); },
        UnsharpMaskHistory(dialog.radius(), dialog.power()));
}

CommandResult MedianFilterCommand(AppState& state) {
    MedianFilterDialog dialog(state.host);
    if (!state.host.RunDialog(dialog))
        return Cancelled(state);
    return Filtered(
        state, [&] { MedianFilter(state.frames, state.host, dialog.radius(), dialog.power()); },
        MedianFilterHistory(dialog.radius(), dialog.power()));
}

CommandResult GradientFilterCommand(AppState& state) {
    // Unlike Filtered, this adds the history before the rebuild and raises no wait cursor.
    GradientFilter(state.frames, state.host);
    AddHistory(state.frames, kGradientHistory);
    RebuildDisplay(state);
    return CommandResult::Done;
}

CommandResult UndoLastFilterCommand(AppState& state) {
    // Undo adds no history line of its own; the rebuild shows whatever UndoLastFilter left in the
    // frames.
    UndoLastFilter(state.frames);
    RebuildDisplay(state);
    return CommandResult::Done;
}

}  // namespace

void BindProcessingCommands(CommandTable& table) {
    table.Bind(CommandId::NormalStretch, NormalStretch);
    // Next to each dialog command, a factory is registered that builds the same dialog type as a
    // DialogModel.
    table.SetDialog(CommandId::NormalStretch, [](AppState& state) -> std::unique_ptr<DialogModel> {
        return std::make_unique<NormalStretchDialog>(state.frames, state.host);
    });
    table.Bind(CommandId::PowerLawStretch, PowerLawStretch);
    table.SetDialog(CommandId::PowerLawStretch,
                    [](AppState& state) -> std::unique_ptr<DialogModel> {
                        return std::make_unique<PowerLawDialog>(state.host);
                    });
    table.Bind(CommandId::NonLinearStretch, NonLinearStretch);
    table.SetDialog(CommandId::NonLinearStretch,
                    [](AppState& state) -> std::unique_ptr<DialogModel> {
                        return std::make_unique<NonLinearDialog>(state.host);
                    });
    table.Bind(CommandId::RemoveBackground, RemoveBackground);
    table.Bind(CommandId::SineLawStretch,
               [](AppState& state) { return FixedStretch<BuildSineTable>(state, kSineHistory); });
    table.Bind(CommandId::LogarithmicStretch,
               [](AppState& state) { return FixedStretch<BuildLogTable>(state, kLogHistory); });
    table.Bind(CommandId::AntilogarithmicStretch, [](AppState& state) {
        return FixedStretch<BuildAntilogTable>(state, kAntilogHistory);
    });
    table.Bind(CommandId::InvertImage, [](AppState& state) {
        return FixedStretch<BuildInvertTable>(state, kInvertHistory);
    });
    const std::pair<CommandId, const ConvolutionKernel*> kernels[] = {
        {CommandId::WeightedMeanSmoother, &kLowPassKernel},
        {CommandId::GaussianSmoother, &kGaussianKernel},
        {CommandId::HighPassLowPower, &kHighPassLowKernel},
        {CommandId::HighPassHighPower, &kHighPassHighKernel},
        {CommandId::SmootherSharperFilter, &kSmootherSharperKernel},
        {CommandId::BasRelief, &kBasReliefKernel},
    };
    for (const auto& entry : kernels) {
        const ConvolutionKernel* kernel = entry.second;
        // The lambda copies the kernel pointer rather than the entry, because the kernels array
        // ends when this function returns. The kernels themselves must outlive the table.
        table.Bind(entry.first, [kernel](AppState& state) { return KernelFilter(state, *kernel); });
    }
    table.Bind(CommandId::UnsharpMasking, UnsharpMaskCommand);
    table.SetDialog(CommandId::UnsharpMasking, [](AppState& state) -> std::unique_ptr<DialogModel> {
        return std::make_unique<UnsharpMaskDialog>(state.host);
    });
    table.Bind(CommandId::MedianFilter, MedianFilterCommand);
    table.SetDialog(CommandId::MedianFilter, [](AppState& state) -> std::unique_ptr<DialogModel> {
        return std::make_unique<MedianFilterDialog>(state.host);
    });
    table.Bind(CommandId::GradientFilter, GradientFilterCommand);
    table.Bind(CommandId::UndoLastFilter, UndoLastFilterCommand);
}

}  // namespace qdm
