#include "app/tool_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/guiding_info_window.h"
#include "app/model_dialog.h"
#include "app/night_colours.h"
#include "app/screen_fit.h"
#include "commands/guide_loop.h"
#include "core/dialog_model.h"

namespace qdm {
namespace {

QColor Colour(const ReportColour& c) {
    return QColor(c.red, c.green, c.blue);
}

// Lines end one pixel short of their end point, as the window system of the original draws
// them: a zero-length line draws nothing and a polyline does not draw its joints twice.
void DrawLine(QPainter& p, const ReportLine& l) {
    if (l.x0 == l.x1 && l.y0 == l.y1)
        return;
    p.setPen(QPen(Colour(l.colour), 1));
    p.drawLine(l.x0, l.y0, l.x1, l.y1);
}

void Draw(QPainter& p, const ToolReport& r, std::size_t firstLine) {
    for (const ReportRect& rect : r.rects) {
        const QRect box(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
        if (rect.filled) {
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(Colour(rect.colour));
            p.drawRect(box.adjusted(0, 0, -1, -1));
        } else {
            p.setPen(QPen(Colour(rect.colour), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(box.adjusted(0, 0, -1, -1));
        }
    }
    for (std::size_t i = firstLine; i < r.lines.size(); ++i)
        DrawLine(p, r.lines[i]);
    // The listing lines up in columns only in a fixed-width face.
    p.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    for (const ReportText& t : r.texts) {
        p.setPen(Colour(t.colour));
        const QString text = QString::fromStdString(t.text);
        if (t.width > 0 && t.height > 0)
            p.drawText(QRect(t.x, t.y, t.width, t.height), Qt::AlignLeft | Qt::AlignTop, text);
        else
            p.drawText(QPoint(t.x, t.y + p.fontMetrics().ascent()), text);
    }
}

// The smallest size that holds the whole drawing, with a margin.
QSize Extent(const ToolReport& r) {
    if (r.canvasWidth > 0 && r.canvasHeight > 0)
        return {r.canvasWidth, r.canvasHeight};
    int w = 0;
    int h = 0;
    for (const ReportLine& l : r.lines) {
        w = std::max({w, l.x0, l.x1});
        h = std::max({h, l.y0, l.y1});
    }
    for (const ReportRect& rect : r.rects) {
        w = std::max(w, rect.right);
        h = std::max(h, rect.bottom);
    }
    for (const ReportText& t : r.texts) {
        w = std::max(w, t.x + t.width);
        h = std::max(h, t.y + t.height);
    }
    return w == 0 && h == 0 ? QSize(0, 0) : QSize(w + 6, h + 6);
}

}  // namespace

ReportView::ReportView(QWidget* parent) : QWidget(parent) {}

QSize ReportView::sizeHint() const {
    return canvas_.isNull() ? Extent(shown_) : canvas_.size();
}

void ReportView::Show(const ToolReport& report) {
    const bool grows = report.append && !canvas_.isNull();
    if (report.canvasWidth > 0 && report.canvasHeight > 0 && !grows) {
        canvas_ = QImage(report.canvasWidth, report.canvasHeight, QImage::Format_RGB32);
        canvas_.fill(Qt::white);
    } else if (report.canvasWidth == 0) {
        canvas_ = QImage();
    }
    if (!canvas_.isNull()) {
        QPainter p(&canvas_);
        if (backdrop && !grows)
            backdrop(p);
        Draw(p, report, 0);
    } else if (report.append) {
        shown_.lines.insert(shown_.lines.end(), report.lines.begin(), report.lines.end());
    } else {
        shown_ = report;
    }
    setMinimumSize(sizeHint());
    updateGeometry();
    // A plot that grows is shown step by step, while the core is still drawing it.
    if (grows && isVisible())
        repaint();
    else
        update();
}

void ReportView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (!canvas_.isNull())
        p.drawImage(0, 0, canvas_);
    else
        Draw(p, shown_, 0);
    // Drawings on a white ground turn dark, their lines red.
    if (NightColours())
        TintRed(p, event->rect(), !canvas_.isNull());
}

ToolWindow::ToolWindow(const ToolReport& first, QWidget* parent)
    // A tool window belongs to its owner: the window manager keeps it above the owner.
    : QWidget(parent, Qt::Tool), controls_(first.controls) {
    setWindowTitle(QString::fromStdString(first.window));
    setObjectName(QString::fromStdString(first.window));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    view_ = new ReportView(this);
    layout->addWidget(view_);
    if (controls_ != nullptr) {
        controlsFace_ = new ModelDialog(*controls_, ModelDialog::Face::Embedded, this);
        layout->addWidget(controlsFace_);
    }
}

void ToolWindow::Show(const ToolReport& report) {
    view_->Show(report);
    view_->setVisible(view_->sizeHint().width() > 0);
    if (controlsFace_ != nullptr) {
        controlsFace_->Refresh();
        controlsFace_->layout()->activate();
    }
    // Longer values widen the window; it never shrinks under the person's pointer.
    layout()->activate();
    const QSize wanted = size().expandedTo(sizeHint());
    if (wanted != size())
        resize(wanted);
    FitOnScreen(this, isVisible() ? nullptr : parentWidget());
}

void ToolWindow::Detach() {
    controls_ = nullptr;
    if (controlsFace_ != nullptr) {
        controlsFace_->hide();
        controlsFace_->deleteLater();
        controlsFace_ = nullptr;
    }
}

void ToolWindow::closeEvent(QCloseEvent* event) {
    // Closed by its frame: the tool closes as by its own button, which closes this window.
    if (controls_ != nullptr) {
        DialogModel* controls = controls_;
        controls_ = nullptr;
        controls->Reject();
    }
    event->accept();
}

void QtReportSink::Publish(const ToolReport& report) {
    ToolWindow* window = Find(report.window);
    if (window == nullptr) {
        if (report.window == kGuidingInfoWindow) {
            // Guiding started from the guider dialog runs while that dialog is modal: owned by
            // it, the window's "Stop Guiding" is not blocked by it.
            QWidget* modal = QApplication::activeModalWidget();
            window = new GuidingInfoWindow(report, guiderBitmap_, stopGuiding_,
                                           modal != nullptr ? modal : parent_);
        } else {
            window = new ToolWindow(report, parent_);
        }
        windows_[report.window] = window;
        window->Show(report);
        window->show();
        return;
    }
    window->Show(report);
    // New results come to the front, over the picture that was clicked for them.
    if (window->isVisible())
        window->raise();
}

void QtReportSink::Close(std::string_view title) {
    const auto it = windows_.find(title);
    if (it == windows_.end())
        return;
    QPointer<ToolWindow> window = it->second;
    windows_.erase(it);
    if (window.isNull())
        return;
    window->Detach();
    window->hide();
    window->deleteLater();
}

ToolWindow* QtReportSink::Find(std::string_view title) const {
    const auto it = windows_.find(title);
    return it == windows_.end() ? nullptr : it->second.data();
}

}  // namespace qdm
