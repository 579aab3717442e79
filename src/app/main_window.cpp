#include "app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenuBar>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/image_view.h"
#include "commands/app_state.h"
#include "commands/command_table.h"
#include "commands/rebuild_display.h"
#include "core/mouse_modes.h"

namespace qdm {
namespace {

constexpr const char* kStartText = "QDM R4 Camera Control and Image processing program";

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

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
    p.setBrush(face ? face->colour : QColor(128, 128, 128));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 26, 22), 4, 4);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    p.drawText(pixmap.rect(), Qt::AlignCenter, face ? face->letters : "?");
    return QIcon(pixmap);
}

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
    move(0, 0);
    resize(1330, 1110);
}

QAction* MainWindow::MakeAction(CommandId id) {
    const Command* command = commands_.Find(id);
    auto* action = new QAction(Q(command->menuText), this);
    if (!command->accelerator.empty()) {
        QList<QKeySequence> keys{QKeySequence(Q(command->accelerator))};
        // Ctrl+M is the character the Enter key sends, so Enter starts merging too.
        if (id == CommandId::MergeTwoImages)
            keys << QKeySequence(Qt::Key_Return) << QKeySequence(Qt::Key_Enter);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    action->setStatusTip(Q(command->hint));
    action->setCheckable(static_cast<bool>(command->checked));
    connect(action, &QAction::triggered, this, [this, id] { Dispatch(id); });
    actions_[id] = action;
    addAction(action);  // accelerators work even while the menu is closed
    return action;
}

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
    }
    RefreshCommands();
}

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
        action->setToolTip(Q(command->hint.empty() ? command->menuText : command->hint));
        action->setStatusTip(Q(command->hint));
        action->setEnabled(commands_.IsEnabled(*command, state_));
        const CommandId id = b.id;
        connect(action, &QAction::triggered, this, [this, id] { Dispatch(id); });
        toolBar_->addAction(action);
    }
}

QAction* MainWindow::Action(CommandId id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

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
            const auto id = static_cast<CommandId>(name.mid(5).toInt());
            action->setEnabled(commands_.IsEnabled(*commands_.Find(id), state_));
        }
    }
}

void MainWindow::Dispatch(CommandId id) {
    const Command* command = commands_.Find(id);
    if (command == nullptr || !commands_.IsEnabled(*command, state_))
        return;
    command->handler(state_);
    RefreshCommands();
    view_->viewport()->update();
}

void MainWindow::ConnectMouse() {
    auto scroll = [this] {
        return WindowPoint{view_->horizontalScrollBar()->value(),
                           view_->verticalScrollBar()->value()};
    };
    view_->onLeftRelease = [this, scroll](int x, int y) {
        LeftButtonUp(state_.mouse, state_.frames, state_.host, {x, y}, scroll());
        RefreshCommands();
        view_->viewport()->update();
    };
    view_->onRightRelease = [this, scroll](int x, int y) {
        RightButtonUp(state_.mouse, state_.frames, state_.host, {x, y}, scroll());
        view_->viewport()->update();
    };
    view_->onPointerMove = [this, scroll](int x, int y) {
        PointerMove(state_.mouse, state_.frames, state_.host, {x, y}, scroll());
    };
    view_->drawOverlays = [this, scroll](QPainter& painter) {
        const MouseModes& m = state_.mouse;
        const WindowPoint s = scroll();
        if (m.PickGuideStar && m.StarMarked && !state_.frames.GuideDisplay) {
            const int x = m.MarkedStar.x - s.x;
            const int y = m.MarkedStar.y - s.y;
            painter.setPen(QPen(QColor(0, 255, 0), 1));
            painter.drawLine(x - 20, y, x + 20, y);
            painter.drawLine(x, y - 20, x, y + 20);
            // Painting the mark readies the next snap with the guide mask radius.
            state_.mouse.StarMaskRadius = state_.settings.GuideMaskRadius;
            state_.mouse.SnapToStar = 1;
        }
        if (m.PickSubFrame) {
            painter.setPen(QPen(QColor(255, 0, 0), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRect(QPoint(m.Outline.left, m.Outline.top),
                                   QPoint(m.Outline.right, m.Outline.bottom)));
        }
        // The arrow again, unless a pick that shows its own pointer is under way.
        if (!m.PhotometryMode && !m.PickGuideStar)
            view_->viewport()->setCursor(Qt::ArrowCursor);
        // A rebuild another part asked for is served at the next paint.
        if (state_.display.RebuildPending) {
            state_.display.RebuildPending = 0;
            QTimer::singleShot(0, this, [this] { RebuildDisplay(state_); });
        }
    };
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
}

}  // namespace qdm
