#pragma once
// The main window: menus, accelerators and tool bar built from the core's command rows, the
// picture, and the status bar. Every command goes to the same handler the batch tool calls.

#include <QMainWindow>
#include <map>

#include "core/command_rows.h"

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

  protected:
    void closeEvent(class QCloseEvent* event) override;

  private:
    void BuildMenus();
    void BuildToolBar();
    // The picture's mouse events go to the mouse-mode rules; their marks are drawn over it.
    void ConnectMouse();
    QAction* MakeAction(CommandId id);

    AppState& state_;
    const CommandTable& commands_;
    ImageView* view_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    std::map<CommandId, QAction*> actions_;
    // The tool bar is laid out again only when what it shows changes.
    bool toolBarStretch_ = false;
    char toolBarTelescope_ = 0;
};

// The tool-bar face of a button bitmap id: the program's own small artwork, drawn here.
QIcon ToolIcon(int bitmapId);

}  // namespace qdm
