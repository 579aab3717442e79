#pragma once
// The modeless tool windows (histogram, plots, photometry, pixel values): one generic window that
// paints what the core reports and shows the tool's controls. The core decides everything; the
// window draws lines, rectangles and texts and hands clicks to the tool's controls.

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "core/report.h"

namespace qdm {

class ModelDialog;

// The drawing of a report, in window pixels from its top left corner.
class ReportView : public QWidget {
    Q_OBJECT
  public:
    explicit ReportView(QWidget* parent = nullptr);
    void Show(const ToolReport& report);
    // The off-screen picture of a plot built in steps; null for a drawing painted afresh.
    const QImage& canvas() const { return canvas_; }
    QSize sizeHint() const override;
    // Painted into the canvas under each report's drawing (a picture the report marks up).
    std::function<void(QPainter&)> backdrop;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ToolReport shown_;
    QImage canvas_;
};

class ToolWindow : public QWidget {
    Q_OBJECT
  public:
    ToolWindow(const ToolReport& first, QWidget* parent);
    virtual void Show(const ToolReport& report);
    // The core closed the window: its controls are no longer to be touched.
    void Detach();

    ReportView* view() const { return view_; }
    ModelDialog* controls() const { return controlsFace_; }

  protected:
    void closeEvent(class QCloseEvent* event) override;

  private:
    ReportView* view_ = nullptr;
    DialogModel* controls_ = nullptr;
    ModelDialog* controlsFace_ = nullptr;
};

// Where the core's reports go in the desktop program: one tool window per title.
class QtReportSink final : public ReportSink {
  public:
    void SetParent(QWidget* parent) { parent_ = parent; }
    // What the Guiding Info window needs beyond its reports: the guider picture it shows the
    // frame from, and what its "Stop Guiding" does.
    void SetGuidingInfo(std::string guiderBitmap, std::function<void()> stop) {
        guiderBitmap_ = std::move(guiderBitmap);
        stopGuiding_ = std::move(stop);
    }
    void Publish(const ToolReport& report) override;
    void Close(std::string_view window) override;
    // The open window of that title, or null.
    ToolWindow* Find(std::string_view window) const;

  private:
    QWidget* parent_ = nullptr;
    std::string guiderBitmap_;
    std::function<void()> stopGuiding_;
    std::map<std::string, QPointer<ToolWindow>, std::less<>> windows_;
};

}  // namespace qdm
