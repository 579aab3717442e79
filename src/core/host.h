#pragma once
// Everything the core needs from the person at the screen goes through Host. The desktop program
// implements it with widgets; the batch tool and the tests with scripted answers.
//
// The first group is what every host provides. The second group (status bar, pointer, clipboard,
// help, tool windows) has quiet defaults, so that a host without a screen implements only what it
// can; the window overrides them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/report.h"

namespace qdm {

class DialogModel;

// UpArrow is the row profile's pointer: it points at the row a click picks.
enum class CursorShape { Arrow, Wait, Cross, UpArrow };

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

    // Runs a modal dialog bound to its model. Returns true when the dialog was confirmed; a dialog
    // that closes any other way has had its model's Reject() called, which undoes its live changes.
    virtual bool RunDialog(DialogModel& model) = 0;

    // Asks for a file name; nothing when the user cancelled.
    virtual std::optional<FileDialogAnswer> AskFileName(const FileDialogRequest& request) = 0;

    // The display bitmap file has been written: show it.
    virtual void InstallDisplayBitmap(const std::string& path) = 0;
    virtual void SetCaption(std::string_view caption) = 0;
    virtual void Repaint() = 0;

    // The status bar's text.
    virtual void SetStatusText(std::string_view text) { (void)text; }
    // Moves the screen pointer by a number of pixels (the snap onto a star does).
    virtual void MovePointerBy(int32_t dx, int32_t dy) {
        (void)dx;
        (void)dy;
    }
    // Puts the picture of the display bitmap file on the clipboard. False when it could not.
    virtual bool CopyPictureToClipboard(const std::string& bitmapPath) {
        (void)bitmapPath;
        return false;
    }
    // Opens the help at its contents. False when there is no help viewer.
    virtual bool ShowHelp() { return false; }
    // Prints the picture of the display bitmap file; false when nothing could be printed.
    virtual bool PrintPicture(const std::string& bitmapPath) {
        (void)bitmapPath;
        return false;
    }
    // The printer set-up dialog.
    virtual void PrintSetup() {}
    // Opens a modeless dialog bound to `model`, which must stay alive until the dialog closes
    // (the model tells the host by its own means). A host without windows runs it as a modal
    // dialog: the fields are set, then it closes.
    virtual void OpenModeless(DialogModel& model) { RunDialog(model); }
    // The model of an open modeless dialog changed by other means (a click on the picture): its
    // controls show the values again.
    virtual void RefreshModeless(DialogModel& model) { (void)model; }
    // A modeless dialog's own button has ended it: the window closes without its model's
    // Reject().
    virtual void CloseModeless(DialogModel& model) { (void)model; }
    // Ends the program (the frame closes); a host without a window has nothing to close.
    virtual void Quit() {}
    // Where the modeless tool windows' reports go.
    virtual ReportSink& Reports() { return noReports_; }

    // The wait cursor of nested work: the first Begin shows it, the last End puts the arrow back,
    // so an inner step that ends never drops the wait cursor of the command still running.
    void BeginWait() {
        if (waitDepth_++ == 0)
            SetCursor(CursorShape::Wait);
    }
    void EndWait() {
        if (waitDepth_ > 0 && --waitDepth_ == 0)
            SetCursor(CursorShape::Arrow);
    }

  private:
    NullReportSink noReports_;
    int waitDepth_ = 0;
};

// Shows the wait cursor for the lifetime of the object; the arrow comes back when the outermost
// one ends.
class WaitCursor {
  public:
    explicit WaitCursor(Host& host) : host_(host) { host_.BeginWait(); }
    ~WaitCursor() { host_.EndWait(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    Host& host_;
};

}  // namespace qdm
