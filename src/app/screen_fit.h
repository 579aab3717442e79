#pragma once
// Windows that open wholly on the screen they belong to: sizes held to the screen's available
// area, positions moved inside it, and dialogs laid out by hand put on a scrolled page when the
// screen is too small for them.

#include <QRect>
#include <QSize>

class QDialog;
class QScrollArea;
class QWidget;

namespace qdm {

// The available area (without panels and docks) of the screen `w` is on, or the primary one.
QRect AvailableArea(const QWidget* w);

// Room a window manager's frame takes around a window's client area.
constexpr int kFrameAllowance = 8;
constexpr int kTitleAllowance = 32;

// Holds the top-level `window` to its screen: no larger than the available area (less a frame),
// and placed wholly inside it, over `near` (its owner) when given and otherwise where it is.
void FitOnScreen(QWidget* window, const QWidget* near = nullptr);

// A dialog laid out by hand at `pageSize`: its controls move onto a page inside a frameless scroll
// area that fills the dialog, and the dialog takes the page's size or, on a smaller screen, what
// the screen has room for, with scroll bars. Returns the page (paint and mouse events of the
// controls' background arrive there).
QWidget* PutOnScrolledPage(QDialog* dialog, QSize pageSize);

// A frameless scroll area for the body of a laid-out window: it asks for its content's whole size
// (and gets it where the screen has room) and scrolls only when held smaller.
QScrollArea* NewBodyScroll(QWidget* body, QWidget* parent);

}  // namespace qdm
