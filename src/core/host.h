#pragma once
// Everything the core needs from the person at the screen goes through Host. The desktop program
// implements it with widgets; the batch tool and the tests with scripted answers.

#include <optional>
#include <string>
#include <string_view>

namespace qdm {

class DialogModel;

enum class CursorShape { Arrow, Wait, Cross };

enum class FileDialogKind { Open, Save };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    std::string filter;            // "Description|pattern|Description|pattern|"
    int filterIndex = 1;           // 1-based, as the dialogs count them
    std::string defaultExtension;  // without the dot, may be empty
    std::string initialName;
    bool mustExist = false;
    bool overwritePrompt = false;
};

struct FileDialogAnswer {
    std::string path;  // the full path chosen
    int filterIndex = 1;
};

class Host {
  public:
    virtual ~Host() = default;

    // A modal box with one OK button. Returns the button pressed (always 1, OK).
    virtual int ShowMessageBox(std::string_view caption, std::string_view text) = 0;

    // The one modeless progress window.
    virtual void OpenProgress(std::string_view caption) = 0;
    virtual void SetProgress(int position) = 0;
    virtual void CloseProgress() = 0;

    // Dispatches pending events. Returns true when a key or mouse press asked to abort.
    virtual bool PumpEvents() = 0;

    virtual void Beep() = 0;
    virtual void SetCursor(CursorShape shape) = 0;

    // Runs a modal dialog bound to its model. Returns true when the dialog was confirmed.
    virtual bool RunDialog(DialogModel& model) = 0;

    // Asks for a file name; nothing when the user cancelled.
    virtual std::optional<FileDialogAnswer> AskFileName(const FileDialogRequest& request) = 0;

    // The display bitmap file has been written: show it.
    virtual void InstallDisplayBitmap(const std::string& path) = 0;
    virtual void SetCaption(std::string_view caption) = 0;
    virtual void Repaint() = 0;
};

// Shows the wait cursor for the lifetime of the object and then the arrow again.
class WaitCursor {
  public:
    explicit WaitCursor(Host& host) : host_(host) { host_.SetCursor(CursorShape::Wait); }
    ~WaitCursor() { host_.SetCursor(CursorShape::Arrow); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    Host& host_;
};

}  // namespace qdm
