#pragma once
// The desktop program's host: message boxes, the progress window, the pump with its abort watch,
// dialogs, file dialogs, the picture, the clipboard, help and printing, all with Qt widgets.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>

#include "app/tool_window.h"
#include "core/host.h"

class QProgressDialog;

namespace qdm {

class MainWindow;
class ModelDialog;

class QtHost : public QObject, public Host {
    Q_OBJECT
  public:
    QtHost();
    ~QtHost() override;
    // The window the host shows things in; set once it exists.
    void Attach(MainWindow* window);
    // The HTML help file shipped with the program.
    void SetHelpFile(QString path) { helpFile_ = std::move(path); }
    // Asks the long operation in hand (a run, a guide loop) to stop at its next pump, as a key
    // press does; for the program's end on SIGTERM.
    void RequestStop() { abortPressed_ = true; }

    int ShowMessageBox(std::string_view caption, std::string_view text) override;
    void OpenProgress(std::string_view caption) override;
    void SetProgress(int position) override;
    void CloseProgress() override;
    bool PumpEvents() override;
    void Beep() override;
    void SetCursor(CursorShape shape) override;
    bool RunDialog(DialogModel& model) override;
    std::optional<FileDialogAnswer> AskFileName(const FileDialogRequest& request) override;
    void InstallDisplayBitmap(const std::string& path) override;
    void SetCaption(std::string_view caption) override;
    void Repaint() override;

    void SetStatusText(std::string_view text) override;
    void MovePointerBy(int32_t dx, int32_t dy) override;
    bool CopyPictureToClipboard(const std::string& bitmapPath) override;
    bool ShowHelp() override;
    bool PrintPicture(const std::string& bitmapPath) override;
    void PrintSetup() override;
    void OpenModeless(DialogModel& model) override;
    void RefreshModeless(DialogModel& model) override;
    void CloseModeless(DialogModel& model) override;
    void Quit() override;
    ReportSink& Reports() override { return reports_; }
    QtReportSink& toolWindows() { return reports_; }

    // Tests answer the message boxes, modal dialogs and file questions themselves.
    std::function<void(std::string_view caption, std::string_view text)> messageAnswer;
    std::function<bool(DialogModel&)> dialogAnswer;
    std::function<std::optional<FileDialogAnswer>(const FileDialogRequest&)> fileAnswer;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    MainWindow* window_ = nullptr;
    QtReportSink reports_;
    // The open modeless dialogs by their models; an entry goes null once its dialog is deleted.
    std::map<DialogModel*, QPointer<ModelDialog>> modeless_;
    QProgressDialog* progress_ = nullptr;
    QString helpFile_;
    bool pumping_ = false;
    bool abortPressed_ = false;
    bool overrideCursor_ = false;
};

}  // namespace qdm
