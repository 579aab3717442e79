/*
 * Carries out the Host interface with Qt widgets parented to the main window given by Attach; most
 * window calls do nothing until then. Message boxes, modal dialogs and file questions go first to
 * the test hooks when set. A long operation calls OpenProgress, then SetProgress and PumpEvents in
 * turn, then CloseProgress; the application-wide event filter turns any key or mouse press during
 * a pump into an abort flag that PumpEvents returns and clears. Modeless dialogs are kept per
 * model in a map of guarded pointers.
 */
#include "app/qt_host.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QImageReader>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <cmath>

#include "app/camera_panel_dialog.h"
#include "app/guider_dialog_window.h"
#include "app/image_view.h"
#include "app/main_window.h"
#include "app/model_dialog.h"
#include "app/screen_fit.h"
#include "commands/app_state.h"
#include "commands/camera_panel.h"
#include "commands/guide_loop.h"
#include "commands/guider_dialog.h"
#include "commands/rebuild_display.h"

namespace qdm {
namespace {

// Uses the view's length, so the text needs no terminating null.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QtHost::QtHost() {
    // Installed on the whole application so a press on any widget reaches eventFilter.
    qApp->installEventFilter(this);
}

QtHost::~QtHost() {
    // The application object may already be gone when the host is destroyed.
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
}

// Always returns 1; with the hook set no box appears.
int QtHost::ShowMessageBox(std::string_view caption, std::string_view text) {
    if (messageAnswer) {
        messageAnswer(caption, text);
        return 1;
    }
    QMessageBox box(QMessageBox::Information, Q(caption), Q(text), QMessageBox::Ok, window_);
    box.exec();
    return 1;
}

void QtHost::OpenProgress(std::string_view caption) {
    // Created once and then only hidden and shown again; no cancel button, shown at once, and
    // reaching the end neither closes nor resets it.
    if (progress_ == nullptr) {
        progress_ = new QProgressDialog(window_);
        progress_->setCancelButton(nullptr);
        progress_->setMinimumDuration(0);
        progress_->setAutoClose(false);
        progress_->setAutoReset(false);
        // The bar's full scale; the callers move it to positions up to about 256.
        progress_->setRange(0, 256);
    }
    progress_->setWindowTitle(Q(caption));
    progress_->setLabelText(Q(caption));
    progress_->setValue(0);
    FitOnScreen(progress_, window_);
    progress_->show();
    // The status bar says what runs too, for a window that covers the progress window.
    SetStatusText(caption);
}

void QtHost::SetProgress(int position) {
    if (progress_ != nullptr)
        progress_->setValue(std::clamp(position, 0, 256));
}

void QtHost::CloseProgress() {
    if (progress_ != nullptr)
        progress_->hide();
    if (window_ != nullptr)
        window_->statusBar()->clearMessage();
}

bool QtHost::PumpEvents() {
    // The flag is set only inside processEvents, so presses outside a pump reach widgets normally.
    pumping_ = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    pumping_ = false;
    // Read then cleared, so one press (or one RequestStop) aborts once.
    const bool abort = abortPressed_;
    abortPressed_ = false;
    return abort;
}

bool QtHost::eventFilter(QObject* watched, QEvent* event) {
    // During a long operation's pump, any key or mouse button press asks it to stop.
    if (pumping_ &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress)) {
        abortPressed_ = true;
        // Returning true swallows the press, so it stops the operation without also acting on a
        // widget.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void QtHost::Beep() {
    QApplication::beep();
}

void QtHost::SetCursor(CursorShape shape) {
    // The previous override is undone first, so the host keeps at most one; a shape other than the
    // three leaves the normal cursor.
    if (overrideCursor_) {
        QApplication::restoreOverrideCursor();
        overrideCursor_ = false;
    }
    if (shape == CursorShape::Wait) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        overrideCursor_ = true;
    } else if (shape == CursorShape::Cross) {
        QApplication::setOverrideCursor(Qt::CrossCursor);
        overrideCursor_ = true;
    } else if (shape == CursorShape::UpArrow) {
        QApplication::setOverrideCursor(Qt::UpArrowCursor);
        overrideCursor_ = true;
    }
}

// The camera panel and the guider have their own dialog classes and are tried before the generic
// ModelDialog that every other model gets.
bool QtHost::RunDialog(DialogModel& model) {
    if (dialogAnswer)
        return dialogAnswer(model);
    if (auto* panel = dynamic_cast<CameraPanel*>(&model)) {
        TQDDialog dialog(*panel, panel->FocusBitmapPath(), window_);
        FitOnScreen(&dialog, window_);
        return dialog.exec() == QDialog::Accepted;
    }
    if (auto* guider = dynamic_cast<GuiderDialog*>(&model)) {
        TGQDDialog dialog(*guider, window_);
        FitOnScreen(&dialog, window_);
        return dialog.exec() == QDialog::Accepted;
    }
    ModelDialog dialog(model, true, window_);
    FitOnScreen(&dialog, window_);
    return dialog.exec() == QDialog::Accepted;
}

std::optional<FileDialogAnswer> QtHost::AskFileName(const FileDialogRequest& request) {
    if (fileAnswer)
        return fileAnswer(request);
    QStringList filters;
    QtFileFilter(request.filter, &filters);
    QFileDialog dialog(window_);
    // Qt's own dialog, so the name filters and options below apply the same on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(filters);
    // The folder of the last file opened or saved, else where the program started.
    if (window_ != nullptr) {
        const QString last = Q(window_->state().files.LastDirectory);
        if (!last.isEmpty() && QDir(last).exists())
            dialog.setDirectory(last);
    }
    if (!request.initialName.empty())
        dialog.selectFile(Q(request.initialName));
    // filterIndex counts from 1; 0 or one past the list leaves the dialog's default.
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    if (request.kind == FileDialogKind::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(Q(request.defaultExtension));
        // Overwrite is confirmed only when the request asks for the prompt.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    FileDialogAnswer answer;
    answer.path = dialog.selectedFiles().front().toStdString();
    // A filter not found in the list gives indexOf -1, so the answer's index becomes 0.
    answer.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return answer;
}

void QtHost::InstallDisplayBitmap(const std::string& path) {
    if (window_ != nullptr) {
        // The stars are measured on the picture just installed, so the order matters.
        window_->view()->Install(Q(path));
        window_->MeasureStars();
    }
}

void QtHost::SetCaption(std::string_view caption) {
    if (window_ != nullptr)
        window_->setWindowTitle(Q(caption));
}

void QtHost::Repaint() {
    // Realise the palette and update the scroller: the commands, the scroll ranges and the
    // picture follow the state again.
    if (window_ != nullptr) {
        window_->RefreshCommands();
        window_->view()->UpdateScroller();
    }
}

void QtHost::SetStatusText(std::string_view text) {
    if (window_ != nullptr)
        window_->statusBar()->showMessage(Q(text));
}

void QtHost::MovePointerBy(int32_t dx, int32_t dy) {
    // The move is in picture pixels; the picture may be zoomed.
    const QPointF scale = window_ != nullptr ? window_->view()->scale() : QPointF(1.0, 1.0);
    QCursor::setPos(QCursor::pos() + QPoint(static_cast<int>(std::lround(dx * scale.x())),
                                            static_cast<int>(std::lround(dy * scale.y()))));
}

bool QtHost::CopyPictureToClipboard(const std::string& bitmapPath) {
    // The picture with its colour table: Qt keeps an indexed image's palette on the clipboard.
    const QImage image = QImageReader(Q(bitmapPath)).read();
    if (image.isNull())
        return false;
    QApplication::clipboard()->setImage(image);
    return true;
}

bool QtHost::ShowHelp() {
    // False when no help file was set or it is not on disk; otherwise a non-modal window that
    // deletes itself on close.
    if (helpFile_.isEmpty() || !QFile::exists(helpFile_))
        return false;
    auto* help = new QDialog(window_);
    help->setAttribute(Qt::WA_DeleteOnClose);
    help->setWindowTitle("Help in using QDM_R4C_USB");
    auto* layout = new QVBoxLayout(help);
    auto* browser = new QTextBrowser(help);
    browser->setSource(QUrl::fromLocalFile(helpFile_));
    layout->addWidget(browser);
    help->resize(700, 600);
    FitOnScreen(help, window_);
    help->show();
    return true;
}

bool QtHost::PrintPicture(const std::string& bitmapPath) {
    const QImage image = QImageReader(Q(bitmapPath)).read();
    if (image.isNull())
        return false;
    QPrinter printer;
    QPrintDialog dialog(&printer, window_);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The image is scaled to fit the page keeping its shape, placed at the page's top left; the
    // window in image pixels maps onto that viewport. Example: 800x600 on a 4000x5000 page draws
    // 4000x3000.
    QPainter painter(&printer);
    const QRect page = painter.viewport();
    QSize size = image.size();
    size.scale(page.size(), Qt::KeepAspectRatio);
    painter.setViewport(page.x(), page.y(), size.width(), size.height());
    painter.setWindow(image.rect());
    painter.drawImage(0, 0, image);
    return true;
}

void QtHost::PrintSetup() {
    QPrinter printer;
    QPageSetupDialog dialog(&printer, window_);
    dialog.exec();
}

// Hands the report windows their parent and the guider picture path with a stop call that holds a
// reference to the window's state.
void QtHost::Attach(MainWindow* window) {
    window_ = window;
    reports_.SetParent(window);
    AppState& state = window->state();
    reports_.SetGuidingInfo(state.root.Map(kGuiderBitmapPath),
                            [&state] { StopGuiderGuiding(state); });
}

void QtHost::OpenModeless(DialogModel& model) {
    // Deleted on close; the map's QPointer then goes null while its entry stays until
    // CloseModeless.
    auto* dialog = new ModelDialog(model, false, window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    modeless_[&model] = dialog;
    FitOnScreen(dialog, window_);
    dialog->show();
}

void QtHost::RefreshModeless(DialogModel& model) {
    // Skips models with no entry or whose dialog is already deleted.
    if (const auto it = modeless_.find(&model); it != modeless_.end() && it->second)
        it->second->Refresh();
}

void QtHost::CloseModeless(DialogModel& model) {
    const auto it = modeless_.find(&model);
    if (it == modeless_.end())
        return;
    // done() closes without reject(), which would hand the model its Reject().
    if (it->second)
        it->second->done(QDialog::Accepted);
    // The entry goes even when its dialog was already deleted.
    modeless_.erase(it);
}

void QtHost::Quit() {
    if (window_ != nullptr)
        window_->close();
}

}  // namespace qdm
