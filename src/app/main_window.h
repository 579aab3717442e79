#pragma once
// The main window: menus, accelerators and tool bar built from the core's command rows, the
// picture, and the status bar. Every command goes to the same handler the batch tool calls.

#include <QMainWindow>
#include <map>

#include "analysis/star_sizes.h"
#include "core/command_rows.h"
#include "core/extension_settings.h"

class QAction;
class QLabel;
class QToolBar;

namespace qdm {

class CommandTable;
class ImageView;
struct AppState;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    MainWindow(AppState& state, const CommandTable& commands, QWidget* parent = nullptr);

    // Runs a command as its menu item, accelerator or tool-bar button does; nothing when it is
    // disabled.
    void Dispatch(CommandId id);
    // Enablers, check marks and the tool bar follow the program state again.
    void RefreshCommands();

    ImageView* view() const { return view_; }
    AppState& state() const { return state_; }
    QToolBar* toolBar() const { return toolBar_; }
    // The menu action of a command; null for ids without a menu item.
    QAction* Action(CommandId id) const;
    // The window's own View items (zoom, fit keeping the shape, night colours), by object name.
    QAction* ViewAction(const QString& name) const;

    // The status bar's read-outs: the pointer's position and value, the zoom, the last frame's
    // stars.
    QLabel* pointerReadout() const { return pointerLabel_; }
    QLabel* zoomReadout() const { return zoomLabel_; }
    QLabel* starReadout() const { return starLabel_; }
    // Shows the picture pixel's position and value under a viewport point (empty off the
    // picture).
    void ShowPointer(QPoint viewportPoint);

    // The stars of a new main-camera frame: their count and median FWHM in the status bar.
    void MeasureStars();
    const StarSizes& lastStars() const { return lastStars_; }

    // The preferences beyond the settings record.
    ExtensionSettings& preferences() { return preferences_; }
    // Red on black for every window, dialog and picture, kept in the preferences.
    void SetNightColours(bool on);
    bool nightColours() const { return night_; }

  protected:
    void closeEvent(class QCloseEvent* event) override;

  private:
    void BuildMenus();
    void BuildViewItems(class QMenu* view);
    void ShowZoom();
    void SavePreferences();
    void BuildToolBar();
    // The picture's mouse events go to the mouse-mode rules; their marks are drawn over it.
    void ConnectMouse();
    QAction* MakeAction(CommandId id);

    AppState& state_;
    const CommandTable& commands_;
    ImageView* view_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    std::map<CommandId, QAction*> actions_;
    std::map<QString, QAction*> viewActions_;
    QLabel* pointerLabel_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    QLabel* starLabel_ = nullptr;
    ExtensionSettings preferences_;
    StarMeter starMeter_;
    StarSizes lastStars_;
    bool night_ = false;
    // The tool bar is laid out again only when what it shows changes.
    bool toolBarStretch_ = false;
    char toolBarTelescope_ = 0;
};

// The tool-bar face of a button bitmap id: the program's own small artwork, drawn here.
QIcon ToolIcon(int bitmapId);

}  // namespace qdm
