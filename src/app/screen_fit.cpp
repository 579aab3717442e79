/*
 * Keeps windows inside the available area of a screen, leaving kTitleAllowance at the top and
 * kFrameAllowance on the other edges. AvailableArea picks the screen; FitOnScreen shrinks a window
 * to that room and places it, centred over its owner when first shown. PutOnScrolledPage moves a
 * fixed-layout dialog's children onto a page inside a scroll area and sizes the dialog to the
 * room; NewBodyScroll wraps a laid-out body in a scroll area whose size hint is the whole body's.
 */
#include "app/screen_fit.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace qdm {
namespace {

class BodyScroll : public QScrollArea {
  public:
    using QScrollArea::QScrollArea;
    // Asks for the whole body plus the frame on each side, so a layout gives it room for the body
    // unscrolled when the screen allows.
    QSize sizeHint() const override {
        const QSize body = widget() != nullptr ? widget()->sizeHint() : QSize(0, 0);
        return body + QSize(2 * frameWidth(), 2 * frameWidth());
    }
};

}  // namespace

QRect AvailableArea(const QWidget* w) {
    const QScreen* screen = w != nullptr ? w->screen() : nullptr;
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    // Without any screen a 1024x768 area is assumed.
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void FitOnScreen(QWidget* window, const QWidget* near) {
    // The owner's screen when there is an owner, else the window's own.
    const QRect area = AvailableArea(near != nullptr ? near : window);
    const QSize room(area.width() - 2 * kFrameAllowance,
                     area.height() - kTitleAllowance - kFrameAllowance);
    // A minimum larger than the room would keep the window past the edge.
    window->setMinimumSize(window->minimumSize().boundedTo(room));
    // A shown or already resized window keeps its size, otherwise its size hint; never below the
    // minimum, then cut to the room.
    const QSize wanted =
        (window->isVisible() || window->testAttribute(Qt::WA_Resized) ? window->size()
                                                                      : window->sizeHint())
            .expandedTo(window->minimumSize());
    const QSize size = wanted.boundedTo(room);
    if (size != window->size())
        window->resize(size);
    QPoint at = window->pos();
    // Only a window not yet shown is centred on its owner, so a shown one stays where it is unless
    // off the area.
    if (near != nullptr && !window->isVisible()) {
        const QRect owner = near->window()->frameGeometry();
        at = owner.center() - QPoint(size.width() / 2, size.height() / 2);
    }
    // The furthest left and top positions that keep the whole window inside; since the size fits
    // the room, these are never below the near edges.
    const int right = area.right() - kFrameAllowance - size.width() + 1;
    const int bottom = area.bottom() - kFrameAllowance - size.height() + 1;
    at.setX(std::clamp(at.x(), area.left() + kFrameAllowance, std::max(area.left(), right)));
    at.setY(std::clamp(at.y(), area.top() + kTitleAllowance, std::max(area.top(), bottom)));
    if (at != window->pos())
        window->move(at);
}

QWidget* PutOnScrolledPage(QDialog* dialog, QSize pageSize) {
    auto* page = new QWidget;
    page->setObjectName("page");
    page->setAutoFillBackground(true);
    page->setMouseTracking(dialog->hasMouseTracking());
    // Direct children only, each keeping its position; setParent hides a widget, so the earlier
    // visibility is set again.
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const bool shown = !child->isHidden();
        const QPoint at = child->pos();
        child->setParent(page);
        child->move(at);
        child->setVisible(shown);
    }
    // A fixed page size makes the scroll area scroll rather than squeeze the controls.
    page->setFixedSize(pageSize);
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName("page-scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    scroll->viewport()->setMouseTracking(dialog->hasMouseTracking());
    scroll->setMouseTracking(dialog->hasMouseTracking());
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    const QRect area = AvailableArea(dialog->parentWidget());
    const QSize room(area.width() - 2 * kFrameAllowance,
                     area.height() - kTitleAllowance - kFrameAllowance);
    QSize size = pageSize;
    // A scroll bar in one direction takes room from the other.
    const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Example: a 900x700 page in an 800x900 room overflows in width, so height grows by one bar;
    // if that reaches past the room's height, width grows too.
    if (size.width() > room.width())
        size.setHeight(size.height() + bar);
    if (size.height() > room.height())
        size.setWidth(size.width() + bar);
    size = size.boundedTo(room);
    // The minimum is at most 200x150 and the maximum the page plus both bars, so the dialog never
    // grows past its content.
    dialog->setMinimumSize(size.boundedTo(QSize(200, 150)));
    dialog->setMaximumSize(pageSize + QSize(bar, bar));
    dialog->resize(size);
    return page;
}

}  // namespace qdm

namespace qdm {

QScrollArea* NewBodyScroll(QWidget* body, QWidget* parent) {
    auto* scroll = new BodyScroll(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // Resizable so the body follows the viewport's size.
    scroll->setWidgetResizable(true);
    scroll->setWidget(body);
    return scroll;
}

}  // namespace qdm
