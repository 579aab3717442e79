/*
 * Tests the main window built over a started Program in a temporary directory: its menus and
 * toolbar, accelerators, enablers and check marks, and clicks on the picture view. The fixture
 * wires QtHost to the window, starts the program, rebuilds the display and refreshes the commands,
 * in that order. The menus are compared with the core's command rows and MenuBar layout, reduced
 * to a shared text form of ids, separators and popups. Dialogs and messages are answered through
 * the host's dialogAnswer and messageAnswer hooks, so no person is needed. A last test checks how
 * QtFileFilter converts the program's filter strings.
 */
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include "app/image_view.h"
#include "app/model_dialog.h"
#include "app/qt_host.h"
#include "commands/program.h"
#include "commands/rebuild_display.h"
#include "core/dialog_model.h"
#include "support/test_support.h"

namespace qdm {
namespace {

class MainWindowTest : public ::testing::Test {
  protected:
    // Members are built in declaration order, so dir, host and clock exist before program uses
    // them, and program exists before window reads its state and commands. The host is attached
    // before StartUp so that anything shown during start-up goes to this window. RefreshCommands
    // comes last so that the actions' enabled and checked states are read from the started state.
    MainWindowTest() : program({dir.path()}, host, &clock), window(state(), program.commands()) {
        host.Attach(&window);
        window.show();
        program.StartUp();
        RebuildDisplay(state());
        window.RefreshCommands();
    }
    AppState& state() { return program.state(); }

    test::TempDir dir;
    QtHost host;
    VirtualClock clock;
    Program program;
    MainWindow window;
};

// The menu bar written out as the command-rows test writes it, from the widgets this time.
std::string Describe(const QList<QAction*>& actions, const MainWindow& window) {
    // Writes " -" for a separator, " [text: ...]" for a submenu by recursion, and " id" for a
    // command action. For example, ids 3 and 7 with a separator between them give " 3 - 7".
    std::string out;
    for (QAction* a : actions) {
        // The window's own View items are not command rows.
        if (a->objectName().startsWith("view-"))
            continue;
        if (a->isSeparator()) {
            out += " -";
        } else if (a->menu() != nullptr) {
            out +=
                " [" + a->text().toStdString() + ":" + Describe(a->menu()->actions(), window) + "]";
        } else {
            // Each command action is matched by scanning every command row. An action that matches
            // no row adds nothing to the text.
            for (const auto& row : CommandRows()) {
                if (window.Action(row.id) == a)
                    out += " " + std::to_string(static_cast<int>(row.id));
            }
        }
    }
    return out;
}

TEST_F(MainWindowTest, MenusAreTheCommandRowsInTheirPlaces) {
    const QList<QAction*> top = window.menuBar()->actions();
    const auto bar = MenuBar();
    // Every top-level entry of the core's MenuBar has exactly one action in the widget menu bar,
    // in the same order.
    ASSERT_EQ(top.size(), static_cast<qsizetype>(bar.size()));
    for (std::size_t i = 0; i < bar.size(); ++i) {
        QAction* entry = top[static_cast<qsizetype>(i)];
        EXPECT_EQ(entry->text().toStdString(), std::string(bar[i].caption));
        // A top-level entry that is itself a command is that command's action, with no menu under
        // it.
        if (bar[i].isCommand) {
            EXPECT_EQ(entry, window.Action(bar[i].id));
            continue;
        }
        ASSERT_NE(entry->menu(), nullptr) << bar[i].caption;
        // The same layout the core describes, item for item.
        std::string expected;
        // Builds the expected text in the same form that Describe writes. A popup's items are
        // written as their ids only.
        for (const MenuEntry& e : bar[i].items) {
            if (e.kind == MenuEntry::Kind::Separator)
                expected += " -";
            else if (e.kind == MenuEntry::Kind::Popup) {
                expected += " [" + std::string(e.caption) + ":";
                for (const MenuEntry& p : e.items)
                    expected += " " + std::to_string(static_cast<int>(p.id));
                expected += "]";
            } else
                expected += " " + std::to_string(static_cast<int>(e.id));
        }
        EXPECT_EQ(Describe(entry->menu()->actions(), window), expected) << bar[i].caption;
    }
    // Texts, accelerators and hints are the rows'.
    QAction* save = window.Action(CommandId::SaveAsFitsFile);
    // The '&' marks the mnemonic letter in the Qt action text.
    EXPECT_EQ(save->text().toStdString(), "S&ave as FITS file...");
    EXPECT_EQ(save->shortcut(), QKeySequence("Ctrl+F"));
    EXPECT_EQ(save->statusTip().toStdString(), "Save Image as a FITs file");
}

TEST_F(MainWindowTest, AnAcceleratorReachesItsCommand) {
    std::vector<std::string> asked;
    // Each dialog is refused by returning false; only its caption is recorded.
    host.dialogAnswer = [&](DialogModel& model) {
        asked.emplace_back(model.Caption());
        return false;
    };
    // The guider command first tells of the settings file it could not read.
    std::vector<std::string> told;
    host.messageAnswer = [&](std::string_view, std::string_view text) { told.emplace_back(text); };
    window.activateWindow();
    // Window shortcuts fire only in the active window, so the test waits for activation before
    // sending keys.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    // Ctrl+F is the Save as FITS file shortcut, so its dialog is the first one asked.
    EXPECT_EQ(asked, std::vector<std::string>{"FITS DETAILS"});
    QTest::keyClick(&window, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(asked, (std::vector<std::string>{"FITS DETAILS", "Auto Guider Camera Control"}));
}

TEST_F(MainWindowTest, EnablersAndCheckMarksFollowTheState) {
    QAction* falseColour = window.Action(CommandId::FalseColourPalette);
    EXPECT_TRUE(falseColour->isEnabled());
    EXPECT_FALSE(falseColour->isChecked());
    // Triggering runs the command. The state changes and the check mark follows it.
    falseColour->trigger();
    EXPECT_EQ(state().frames.FalseColour, 1);
    EXPECT_TRUE(falseColour->isChecked());
    EXPECT_TRUE(window.Action(CommandId::AutoGuiderCamera)->isEnabled());
    // A command no module has bound yet is shown, disabled.
    for (const auto& c : program.commands().commands()) {
        // Only commands that have an action but no handler are checked.
        if (!c.handler && window.Action(c.id) != nullptr) {
            EXPECT_FALSE(window.Action(c.id)->isEnabled()) << c.name;
        }
    }
    // The fixture's RebuildDisplay has already put a picture in the view.
    EXPECT_TRUE(window.view()->HasPicture());
    EXPECT_EQ(window.view()->picture().size(), QSize(1392, 1040));
}

int TelescopeButtons(const QToolBar* bar) {
    int count = 0;
    for (QAction* a : bar->actions())
        count += a->objectName() == "tool-24" ? 1 : 0;
    return count;
}

TEST_F(MainWindowTest, TheTelescopeButtonFollowsSetProgramDefaults) {
    EXPECT_EQ(TelescopeButtons(window.toolBar()), 0);
    // Answered through the real dialog face: the radio button is clicked, then OK.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<ModelDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        for (QRadioButton* radio : dialog->findChildren<QRadioButton*>()) {
            if (radio->text() == "Meade LX200 (Tm)")
                radio->click();
        }
        dialog->accept();
    });
    window.Action(CommandId::SetProgramDefaults)->trigger();
    // The chosen radio sets TelescopeInterface to 'l'. The toolbar then gains exactly one tool-24
    // button, added at its end.
    EXPECT_EQ(state().settings.TelescopeInterface, 'l');
    EXPECT_EQ(TelescopeButtons(window.toolBar()), 1);
    const QList<QAction*> buttons = window.toolBar()->actions();
    EXPECT_EQ(buttons.back()->objectName(), "tool-24");
}

TEST_F(MainWindowTest, AClickWithNoModeArmedDoesNothing) {
    std::vector<std::string> said;
    host.messageAnswer = [&](std::string_view, std::string_view text) { said.emplace_back(text); };
    // The focus origin is kept so that a click with no mode armed can be shown to leave it alone.
    const IntPair origin = state().frames.FocusOrigin;
    QTest::mouseClick(window.view()->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(state().frames.FocusOrigin.x, origin.x);

    // Armed by its command, the same click picks the focus centre, clamped at the edge.
    window.Action(CommandId::FocusFrameCentre)->trigger();
    QTest::mouseClick(window.view()->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(state().frames.FocusOrigin.x, 3);
    ASSERT_EQ(said.size(), 1u);
    // rfind with a start position of 0 tests that the message starts with the prefix.
    EXPECT_EQ(said[0].rfind("x position = ", 0), 0u);
}

TEST_F(MainWindowTest, ProcessingHistoryOfAnEmptyHistory) {
    std::vector<std::pair<std::string, std::string>> said;
    host.messageAnswer = [&](std::string_view caption, std::string_view text) {
        said.emplace_back(caption, text);
    };
    window.Action(CommandId::ProcessingHistory)->trigger();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].first, "QDM_R4 - PROCESSING HISTORY");
    // With no history the message text is a single space and a newline.
    EXPECT_EQ(said[0].second, " \n");
}

TEST_F(MainWindowTest, FitToWindowShowsItsCheckAndTheCopyFollowsThePicture) {
    QAction* fit = window.Action(CommandId::FitToWindow);
    fit->trigger();
    EXPECT_TRUE(fit->isChecked());
    EXPECT_FALSE(window.Action(CommandId::CentreImage)->isChecked());
    EXPECT_TRUE(window.Action(CommandId::Copy)->isEnabled());
}

TEST(QtFileFilter, ProgramFiltersBecomeQtFilters) {
    // Each description and pattern pair, separated by '|', becomes "description (patterns)", and
    // the pairs are joined by ";;". Here "*.FIT" gains its lowercase form "*.fit", "*.*" becomes
    // "*", and "~*.*" is kept as it is.
    EXPECT_EQ(QtFileFilter("Vantorix (~*.)|~*.*|FITS files|*.FIT|All Files|*.*|").toStdString(),
              "Vantorix (~*.) (~*.*);;FITS files (*.FIT *.fit);;All Files (*)");
}

}  // namespace
}  // namespace qdm
