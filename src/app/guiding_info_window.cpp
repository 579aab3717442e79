#include "app/guiding_info_window.h"

#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>

#include "app/guide_graph.h"
#include "app/picture_levels.h"
#include "commands/guide_loop.h"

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
        // Levelled as the guider dialog shows it, so that the star under the cross is seen.
        const QImage frame = Levelled(QImage(QString::fromStdString(guiderBitmap_)));
        if (!frame.isNull())
            p.drawImage(kGuidingInfoFrameX, kGuidingInfoFrameY, frame);
    };
    auto* values = new QWidget(this);
    grid_ = new QGridLayout(values);
    layout()->addWidget(values);
    graph_ = new GuideGraph(this);
    layout()->addWidget(graph_);
    auto* clear = new QPushButton("Clear Graph", this);
    clear->setObjectName("clear-graph");
    clear->setAutoDefault(false);
    connect(clear, &QPushButton::clicked, graph_, &GuideGraph::Clear);
    layout()->addWidget(clear);
    stop_ = new QPushButton("Stop Guiding", this);
    stop_->setObjectName("stop-guiding");
    stop_->setAutoDefault(false);
    // During the loop's pumping a press on it already ends the loop; a click outside the
    // pumping (between loops) ends nothing but is harmless.
    if (stop)
        connect(stop_, &QPushButton::clicked, this, [stop] { stop(); });
    layout()->addWidget(stop_);
}

namespace {

// A report's field as a number; 0 when it has none.
double FieldNumber(const ToolReport& report, const char* name) {
    for (const auto& [field, value] : report.fields)
        if (field == name)
            return QString::fromStdString(value).trimmed().toDouble();
    return 0.0;
}

}  // namespace

void GuidingInfoWindow::Show(const ToolReport& report) {
    // Only guide cycles join the graph: not the reference frame nor the stabilising cycles.
    for (const auto& [name, value] : report.fields)
        if (name == kCaptionField && value == kCaptionGuiding) {
            GuideGraph::Sample sample;
            sample.dx = FieldNumber(report, "dx");
            sample.dy = FieldNumber(report, "dy");
            sample.correctionX = static_cast<int>(FieldNumber(report, "Slew time x axis"));
            sample.correctionY = static_cast<int>(FieldNumber(report, "Slew time y axis"));
            graph_->Add(sample);
        }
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
