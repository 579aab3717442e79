/*
 * Builds the main window from the core's command table. Each menu entry, accelerator and tool-bar
 * button becomes a QAction whose trigger goes through Dispatch. Dispatch checks the command's
 * enabler, runs its handler on the shared AppState, then calls RefreshCommands so enablers, check
 * marks and the tool bar follow the new state. The picture view's mouse callbacks are routed to
 * the mouse-mode rules in scroll-relative picture pixels, and its overlay callback draws their
 * marks and serves a pending display rebuild. Zoom, fit-keeping-shape and night colours are kept
 * in an ExtensionSettings file that is read at construction and read again before each save.
 */
#include "app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/image_view.h"
#include "app/night_colours.h"
#include "app/screen_fit.h"
#include "commands/app_state.h"
#include "commands/command_table.h"
#include "commands/rebuild_display.h"
#include "core/mouse_modes.h"

namespace qdm {
namespace {

constexpr const char* kStartText = "QDM R4 Camera Control and Image processing program";

// Copies by the view's explicit length, so the text need not be null-terminated.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// One tool-bar face: the button bitmap id it answers to, up to three letters, and the tint behind
// them.
struct ToolFace {
    int bitmap;
    const char* letters;
    QColor colour;
};

// Short faces for the buttons: letters on a tinted square, grouped by colour as the bar is.
constexpr ToolFace kFaces[] = {
    {24333, "Sav", QColor(60, 90, 160)},  {24336, "FIT", QColor(60, 90, 160)},
    {133, "RGB", QColor(60, 90, 160)},    {24332, "Opn", QColor(60, 90, 160)},
    {1000, "Cam", QColor(40, 120, 60)},   {1001, "Gdr", QColor(40, 120, 60)},
    {1002, "DS", QColor(110, 110, 110)},  {1003, "DS*", QColor(200, 120, 0)},
    {1908, "Str", QColor(110, 110, 110)}, {121, "Set", QColor(90, 60, 120)},
    {1903, "Pht", QColor(120, 80, 40)},   {8124, "Val", QColor(160, 50, 50)},
    {8115, "Syn", QColor(160, 50, 50)},   {8116, "Bal", QColor(160, 50, 50)},
    {8114, "AA", QColor(160, 50, 50)},    {8129, "LPC", QColor(160, 50, 50)},
    {1, "Nrm", QColor(40, 100, 120)},     {117, "NL", QColor(40, 100, 120)},
    {2, "Pow", QColor(40, 100, 120)},     {120, "Bkg", QColor(40, 100, 120)},
    {106, "USM", QColor(40, 100, 120)},   {3, "Med", QColor(40, 100, 120)},
    {110, "Drk", QColor(100, 100, 40)},   {115, "Flt", QColor(100, 100, 40)},
    {111, "Mrg", QColor(100, 100, 40)},   {24, "Tel", QColor(40, 120, 60)},
};

}  // namespace

// Paints a 28×24 icon: a rounded square in the face's tint with its letters centred in bold
// 10-pixel type. An id with no face gets a grey square with a question mark. The table's ids are
// all distinct, so at most one face matches.
QIcon ToolIcon(int bitmapId) {
    const ToolFace* face = nullptr;
    for (const auto& f : kFaces) {
        if (f.bitmap == bitmapId)
            face = &f;
    }
    QPixmap pixmap(28, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // At night every face is a dim red.
    const QColor colour = face ? face->colour : QColor(128, 128, 128);
    // value() is the HSV brightness, the largest of the three channels, 0 to 255. For the blue
    // (60, 90, 160) it is 160, so the night square is (80, 0, 0).
    p.setBrush(NightColours() ? QColor(colour.value() / 2, 0, 0) : colour);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 26, 22), 4, 4);
    p.setPen(NightColours() ? QColor(220, 30, 30) : QColor(Qt::white));
    QFont font = p.font();
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    p.drawText(pixmap.rect(), Qt::AlignCenter, face ? face->letters : "?");
    return QIcon(pixmap);
}

// The view is created before the tool bar and menus because the View items and ShowZoom use view_.
// The status labels must exist before any zoom change, since onZoomChanged calls ShowZoom.
// BuildToolBar runs before BuildMenus so that the stretch and telescope flags RefreshCommands
// compares against are already set.
MainWindow::MainWindow(AppState& state, const CommandTable& commands, QWidget* parent)
    : QMainWindow(parent), state_(state), commands_(commands) {
    setWindowTitle("QDM_R4C_USB - (Untitled)");
    view_ = new ImageView(state_, this);
    setCentralWidget(view_);
    toolBar_ = addToolBar("Tools");
    toolBar_->setObjectName("tools");
    toolBar_->setMovable(false);
    toolBar_->setIconSize(QSize(28, 24));
    BuildToolBar();
    BuildMenus();
    ConnectMouse();
    statusBar()->showMessage(kStartText);
    starLabel_ = new QLabel(this);
    starLabel_->setObjectName("star-readout");
    pointerLabel_ = new QLabel(this);
    pointerLabel_->setObjectName("pointer-readout");
    pointerLabel_->setMinimumWidth(260);
    zoomLabel_ = new QLabel(this);
    zoomLabel_->setObjectName("zoom-readout");
    statusBar()->addPermanentWidget(starLabel_);
    statusBar()->addPermanentWidget(pointerLabel_);
    statusBar()->addPermanentWidget(zoomLabel_);
    view_->onZoomChanged = [this] {
        ShowZoom();
        SavePreferences();
    };
    // The preferences kept between runs.
    preferences_ = ExtensionSettings(ExtensionSettings::PathUnder(state_.root.Root()));
    preferences_.Load();
    // Read whole before any is applied: applying one saves them all.
    const bool aspectFit = preferences_.GetBool(kAspectFitKey, false);
    const double zoom = preferences_.GetDouble(kZoomKey, 1.0);
    night_ = preferences_.GetBool(kNightColoursKey, false);
    if (night_)
        SetNightColours(true);
    if (aspectFit)
        view_->SetAspectFit(true);
    else
        view_->SetZoom(zoom);
    ShowZoom();
    // The program's usual size where the screen has room for it, else the screen's available area.
    const QRect area = AvailableArea(this);
    // boundedTo takes each dimension's minimum. On a screen whose available height is below 1110
    // plus the title and frame allowances, only the height shrinks and the width stays 1330.
    resize(QSize(1330, 1110)
               .boundedTo(QSize(area.width() - 2 * kFrameAllowance,
                                area.height() - kTitleAllowance - kFrameAllowance)));
    // The offset matches the allowances taken off the size above, so the framed window with its
    // title lies within the available area.
    move(area.topLeft() + QPoint(kFrameAllowance, kTitleAllowance));
}

// Builds a command's action from its table row: menu text, accelerator, hint, and checkability.
// The id must have a row in the table, because the row is dereferenced without a check. The action
// is stored in actions_ so that RefreshCommands updates it, and triggering it goes through
// Dispatch, which checks the enabler again.
QAction* MainWindow::MakeAction(CommandId id) {
    const Command* command = commands_.Find(id);
    auto* action = new QAction(Q(command->menuText), this);
    if (!command->accelerator.empty()) {
        QList<QKeySequence> keys{QKeySequence(Q(command->accelerator))};
        // Ctrl+M is the character the Enter key sends, so Enter starts merging too.
        if (id == CommandId::MergeTwoImages)
            keys << QKeySequence(Qt::Key_Return) << QKeySequence(Qt::Key_Enter);
        action->setShortcuts(keys);
        // Window context makes the key work anywhere in this window, including while the picture
        // has focus.
        action->setShortcutContext(Qt::WindowShortcut);
    }
    action->setStatusTip(Q(command->hint));
    // A command is checkable exactly when it has a checked test, which RefreshCommands then calls
    // for the mark.
    action->setCheckable(static_cast<bool>(command->checked));
    connect(action, &QAction::triggered, this, [this, id] { Dispatch(id); });
    actions_[id] = action;
    addAction(action);  // accelerators work even while the menu is closed
    return action;
}

// A command row becomes a bare action on the bar, captioned by the row rather than the command.
// Any other row becomes a drop-down that is filled recursively. Each drop-down and sub-menu
// refreshes the commands as it opens, so its items show the state at that moment.
void MainWindow::BuildMenus() {
    for (const Menu& menu : MenuBar()) {
        if (menu.isCommand) {
            QAction* action = MakeAction(menu.id);
            action->setText(Q(menu.caption));
            menuBar()->addAction(action);
            continue;
        }
        QMenu* drop = menuBar()->addMenu(Q(menu.caption));
        connect(drop, &QMenu::aboutToShow, this, &MainWindow::RefreshCommands);
        // A std::function rather than auto, so the lambda can call itself for nested popups. It is
        // captured by reference and lives only for this loop pass.
        std::function<void(QMenu*, const std::vector<MenuEntry>&)> fill =
            [&](QMenu* into, const std::vector<MenuEntry>& items) {
                for (const MenuEntry& e : items) {
                    switch (e.kind) {
                        case MenuEntry::Kind::Command:
                            into->addAction(MakeAction(e.id));
                            break;
                        case MenuEntry::Kind::Separator:
                            into->addSeparator();
                            break;
                        case MenuEntry::Kind::Popup: {
                            QMenu* sub = into->addMenu(Q(e.caption));
                            connect(sub, &QMenu::aboutToShow, this, &MainWindow::RefreshCommands);
                            fill(sub, e.items);
                            break;
                        }
                    }
                }
            };
        fill(drop, menu.items);
        // The window's own items are appended only to the menu captioned exactly "&View", mnemonic
        // included.
        if (menu.caption == std::string_view("&View"))
            BuildViewItems(drop);
    }
    // Sets enablers and check marks once every action exists.
    RefreshCommands();
}

// These actions act on the view or window directly, not through the command table. They are not in
// actions_, so RefreshCommands leaves them alone; ShowZoom and SetNightColours keep their check
// marks.
void MainWindow::BuildViewItems(QMenu* view) {
    // The window's own items follow the program's, after a separator.
    view->addSeparator()->setObjectName("view-separator");
    const auto item = [this, view](const char* name, const QString& text, QList<QKeySequence> keys,
                                   std::function<void()> run) {
        auto* action = new QAction(text, this);
        action->setObjectName(name);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [run] { run(); });
        view->addAction(action);
        addAction(action);
        viewActions_[name] = action;
        return action;
    };
    item("view-zoom-in", "Zoom &In",
         {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
         [this] { view_->StepZoom(1); });
    item("view-zoom-out", "Zoom &Out", {QKeySequence(Qt::CTRL | Qt::Key_Minus)},
         [this] { view_->StepZoom(-1); });
    item("view-actual-size", "&Actual Size (100 %)", {QKeySequence(Qt::CTRL | Qt::Key_0)},
         [this] { view_->SetZoom(1.0); });
    QAction* shape =
        item("view-fit-keeping-shape", "Fit Keeping &Shape", {QKeySequence(Qt::CTRL | Qt::Key_9)},
             [this] { view_->SetAspectFit(!view_->aspectFit()); });
    shape->setCheckable(true);
    view->addSeparator()->setObjectName("view-separator");
    QAction* night = item("view-night-colours", "&Night Colours (red on black)",
                          {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
                          [this] { SetNightColours(!night_); });
    night->setCheckable(true);
}

QAction* MainWindow::ViewAction(const QString& name) const {
    const auto it = viewActions_.find(name);
    return it == viewActions_.end() ? nullptr : it->second;
}

// The tool bar is rebuilt because ToolIcon reads the night setting when it paints, so the existing
// icons would keep the old colours.
void MainWindow::SetNightColours(bool on) {
    night_ = on;
    ApplyNightColours(on);
    if (QAction* night = ViewAction("view-night-colours"))
        night->setChecked(on);
    BuildToolBar();
    RefreshCommands();
    SavePreferences();
}

void MainWindow::ShowZoom() {
    if (QAction* shape = ViewAction("view-fit-keeping-shape"))
        shape->setChecked(view_->aspectFit());
    QString text;
    if (state_.display.FitToWindow)
        text = "Fit to window";
    else if (view_->aspectFit())
        text = QString("Fit %1 %").arg(std::lround(view_->scale().x() * 100));
    else
        text = QString("Zoom %1 %").arg(std::lround(view_->zoom() * 100));
    zoomLabel_->setText(text);
}

// Only the window's three keys are written, so any other keys picked up by the reload survive the
// save.
void MainWindow::SavePreferences() {
    // Read again first: the batch tool or a dialog may have stored other keys since.
    preferences_.Load();
    preferences_.SetDouble(kZoomKey, view_->zoom());
    preferences_.SetBool(kAspectFitKey, view_->aspectFit());
    preferences_.SetBool(kNightColoursKey, night_);
    preferences_.Save();
}

// Measures the main image frame at the geometry's width and height and keeps the result for
// lastStars(). Zero stars reads "No stars"; otherwise the label shows the count and the median
// FWHM to two decimals, for example "Stars 12  FWHM 3.47 px".
void MainWindow::MeasureStars() {
    const FrameStore& f = state_.frames;
    // A focus or guider frame standing in for the image is not a new frame of the main camera.
    if (f.FocusDisplay || f.GuideDisplay) {
        return;
    }
    lastStars_ = starMeter_.Measure(f.ImageFrame(), f.Geometry.Width, f.Geometry.Height);
    if (lastStars_.count == 0)
        starLabel_->setText("No stars");
    else
        starLabel_->setText(QString("Stars %1  FWHM %2 px")
                                .arg(lastStars_.count)
                                .arg(lastStars_.medianFwhm, 0, 'f', 2));
}

void MainWindow::ShowPointer(QPoint viewportPoint) {
    const QPoint p = view_->ToPicture(viewportPoint);
    const FrameStore& f = state_.frames;
    const FrameGeometry& g = f.Geometry;
    // The picture shows the image unless a focus or guider frame stands in for it.
    if (!view_->HasPicture() || f.FocusDisplay || f.GuideDisplay || p.x() < 0 || p.y() < 0 ||
        p.x() >= g.Width || p.y() >= g.Height || view_->picture().width() != g.Width ||
        view_->picture().height() != g.Height) {
        pointerLabel_->clear();
        return;
    }
    // Row-major index: x 10, y 3 on a 640-wide frame gives 3 × 640 + 10 = 1930.
    const std::size_t at = static_cast<std::size_t>(p.y()) * g.Width + p.x();
    QString text = QString("x %1  y %2  %3 ADU").arg(p.x()).arg(p.y()).arg(f.ImageFrame()[at]);
    if (f.ColourImage) {
        // The planes are red, blue, green.
        text += QString("  R %1 G %2 B %3")
                    .arg(f.ColourPlanes()[0][at])
                    .arg(f.ColourPlanes()[2][at])
                    .arg(f.ColourPlanes()[1][at]);
    }
    pointerLabel_->setText(text);
}

// Rebuilds every button for the current stretch and telescope settings and remembers those two, so
// RefreshCommands can tell when a rebuild is due. Separators become blank widgets of the row's
// exact width. Each button's object name is "tool-" followed by its command id, which
// RefreshCommands parses back.
void MainWindow::BuildToolBar() {
    toolBar_->clear();
    toolBarStretch_ = state_.display.DisplayStretch != 0;
    toolBarTelescope_ = state_.settings.TelescopeInterface;
    for (const ToolButton& b : ToolBarButtons(toolBarStretch_, toolBarTelescope_)) {
        if (b.kind == ToolButton::Kind::Separator) {
            auto* gap = new QWidget(toolBar_);
            gap->setFixedWidth(b.width);
            toolBar_->addWidget(gap);
            continue;
        }
        const Command* command = commands_.Find(b.id);
        auto* action = new QAction(ToolIcon(b.bitmap), Q(command->menuText), toolBar_);
        action->setObjectName(QString("tool-%1").arg(static_cast<int>(b.id)));
        // The tooltip falls back to the menu text when the command has no hint.
        action->setToolTip(Q(command->hint.empty() ? command->menuText : command->hint));
        action->setStatusTip(Q(command->hint));
        action->setEnabled(commands_.IsEnabled(*command, state_));
        const CommandId id = b.id;
        connect(action, &QAction::triggered, this, [this, id] { Dispatch(id); });
        toolBar_->addAction(action);
    }
}

// Null for any id that MakeAction never built an action for.
QAction* MainWindow::Action(CommandId id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

// Re-evaluates every menu action's enabler and, for commands with a checked test, its mark. If the
// stretch flag or the telescope interface changed since the bar was built, its buttons differ and
// it is rebuilt. Otherwise only the enabled state of its command buttons is updated. Gap widgets'
// actions are skipped because their names lack the prefix.
void MainWindow::RefreshCommands() {
    for (auto& [id, action] : actions_) {
        const Command* command = commands_.Find(id);
        action->setEnabled(commands_.IsEnabled(*command, state_));
        if (command->checked)
            action->setChecked(command->checked(state_));
    }
    if (toolBarStretch_ != (state_.display.DisplayStretch != 0) ||
        toolBarTelescope_ != state_.settings.TelescopeInterface) {
        BuildToolBar();
    } else {
        for (QAction* action : toolBar_->actions()) {
            const QString name = action->objectName();
            if (!name.startsWith("tool-"))
                continue;
            // mid(5) drops "tool-", so "tool-42" yields id 42.
            const auto id = static_cast<CommandId>(name.mid(5).toInt());
            action->setEnabled(commands_.IsEnabled(*commands_.Find(id), state_));
        }
    }
}

// The enabler is checked again because a button or accelerator can fire after the state has
// changed since the last refresh. After the handler runs, the enablers and the zoom read-out are
// refreshed from the state it may have changed, and the picture is repainted.
void MainWindow::Dispatch(CommandId id) {
    const Command* command = commands_.Find(id);
    if (command == nullptr || !commands_.IsEnabled(*command, state_))
        return;
    command->handler(state_);
    RefreshCommands();
    ShowZoom();
    view_->viewport()->update();
}

void MainWindow::ConnectMouse() {
    // The mouse modes count in picture pixels from the top-left one shown; the view maps the
    // pointer through its zoom.
    auto scroll = [this] {
        const QPoint s = view_->PictureScroll();
        return WindowPoint{s.x(), s.y()};
    };
    // Maps a viewport point to a picture pixel, then subtracts the scroll. With scroll (100, 50)
    // and the pointer over pixel (130, 70), the mouse modes receive (30, 20).
    auto at = [this](int x, int y) {
        const QPoint p = view_->ToPicture({x, y}) - view_->PictureScroll();
        return WindowPoint{p.x(), p.y()};
    };
    // Only the left release also refreshes the commands. The right release only repaints, and a
    // move updates the pointer read-out.
    view_->onLeftRelease = [this, scroll, at](int x, int y) {
        LeftButtonUp(state_.mouse, state_.frames, state_.host, at(x, y), scroll());
        RefreshCommands();
        view_->viewport()->update();
    };
    view_->onRightRelease = [this, scroll, at](int x, int y) {
        RightButtonUp(state_.mouse, state_.frames, state_.host, at(x, y), scroll());
        view_->viewport()->update();
    };
    view_->onPointerMove = [this, scroll, at](int x, int y) {
        PointerMove(state_.mouse, state_.frames, state_.host, at(x, y), scroll());
        ShowPointer({x, y});
    };
    // A left drag pans only while no mouse mode waits for the left button.
    view_->leftDragPans = [this] {
        const MouseModes& m = state_.mouse;
        return !m.PhotometryMode && !m.RowProfileMode && !m.MergeActive && !m.PixelValuesOpen &&
               !m.PickGuideStar && !m.PickFocusCentre && !m.PickSubFrame;
    };
    view_->drawOverlays = [this, scroll](QPainter& painter) {
        const MouseModes& m = state_.mouse;
        const WindowPoint s = scroll();
        if (m.PickGuideStar && m.StarMarked && !state_.frames.GuideDisplay) {
            // The marked star is held in picture pixels; subtracting the scroll puts it in the
            // same scroll-relative terms the mouse modes use.
            const int x = m.MarkedStar.x - s.x;
            const int y = m.MarkedStar.y - s.y;
            QPen pen(QColor(0, 255, 0), 1);
            pen.setCosmetic(true);
            painter.setPen(pen);
            painter.drawLine(x - 20, y, x + 20, y);
            painter.drawLine(x, y - 20, x, y + 20);
            // Painting the mark readies the next snap with the guide mask radius.
            state_.mouse.StarMaskRadius = state_.settings.GuideMaskRadius;
            state_.mouse.SnapToStar = 1;
        }
        if (m.PickSubFrame) {
            QPen pen(QColor(255, 0, 0), 1);
            pen.setCosmetic(true);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // The outline is drawn from its stored corners as they are, with no scroll subtracted.
            painter.drawRect(QRect(QPoint(m.Outline.left, m.Outline.top),
                                   QPoint(m.Outline.right, m.Outline.bottom)));
        }
        // The arrow again, unless a pick that shows its own pointer is under way.
        if (!m.PhotometryMode && !m.PickGuideStar)
            view_->viewport()->setCursor(Qt::ArrowCursor);
        // A rebuild another part asked for is served at the next paint.
        if (state_.display.RebuildPending) {
            // The flag is cleared before the rebuild is queued, so one request yields one rebuild.
            // The zero-delay timer runs it after this paint has finished rather than from inside
            // it.
            state_.display.RebuildPending = 0;
            QTimer::singleShot(0, this, [this] { RebuildDisplay(state_); });
        }
    };
}

// Every close is accepted, with no further step here.
void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
}

}  // namespace qdm
