#include "app/guiding_info_window.h"

#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>

namespace qdm {
namespace {

// The report names the window's caption among its fields.
constexpr const char* kCaptionField = "Caption";
constexpr int kFieldColumns = 3;

}  // namespace

GuidingInfoWindow::GuidingInfoWindow(const ToolReport& first, std::string guiderBitmap,
                                     std::function<void()> stop, QWidget* parent)
    : ToolWindow(first, parent), guiderBitmap_(std::move(guiderBitmap)) {
    view()->backdrop = [this](QPainter& p) {
        // Read afresh: the loop rewrites the picture before every report.
        const QImage frame(QString::fromStdString(guiderBitmap_));
        if (!frame.isNull())
            p.drawImage(kGuidingInfoFrameX, kGuidingInfoFrameY, frame);
    };
    auto* values = new QWidget(this);
    grid_ = new QGridLayout(values);
    layout()->addWidget(values);
    stop_ = new QPushButton("Stop Guiding", this);
    stop_->setObjectName("stop-guiding");
    stop_->setAutoDefault(false);
    // During the loop's pumping a press on it already ends the loop; a click outside the
    // pumping (between loops) ends nothing but is harmless.
    if (stop)
        connect(stop_, &QPushButton::clicked, this, [stop] { stop(); });
    layout()->addWidget(stop_);
}

void GuidingInfoWindow::Show(const ToolReport& report) {
    for (const auto& [name, value] : report.fields) {
        if (name == kCaptionField) {
            setWindowTitle(QString::fromStdString(value));
            continue;
        }
        QLabel*& shown = values_[name];
        if (shown == nullptr) {
            const int at = static_cast<int>(values_.size()) - 1;
            auto* caption = new QLabel(QString::fromStdString(name), grid_->parentWidget());
            shown = new QLabel(grid_->parentWidget());
            shown->setObjectName(QString::fromStdString(name));
            shown->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            shown->setMinimumWidth(70);
            grid_->addWidget(caption, at / kFieldColumns, 2 * (at % kFieldColumns));
            grid_->addWidget(shown, at / kFieldColumns, 2 * (at % kFieldColumns) + 1);
        }
        shown->setText(QString::fromStdString(value));
    }
    ToolWindow::Show(report);
}

QString GuidingInfoWindow::Shown(const std::string& field) const {
    const auto it = values_.find(field);
    return it == values_.end() ? QString() : it->second->text();
}

}  // namespace qdm
