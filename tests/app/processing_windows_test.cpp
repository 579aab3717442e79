// The windows of merging and auto-processing in the desktop program: the merge window modeless,
// bound to its model and closed by its own buttons; the auto-processing choices modal, with
// "Save".

#include <gtest/gtest.h>

#include <cstdlib>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "app/image_view.h"
#include "app/main_window.h"
#include "app/model_dialog.h"
#include "app/qt_host.h"
#include "commands/program.h"
#include "commands/rebuild_display.h"
#include "support/test_support.h"

namespace qdm {
namespace {

class MergeWindowTest : public ::testing::Test {
  protected:
    // This setup matches the main-window fixture without RefreshCommands. Messages record only
    // their captions.
    MergeWindowTest() : program({dir.path()}, host, &clock), window(state(), program.commands()) {
        host.Attach(&window);
        host.messageAnswer = [this](std::string_view caption, std::string_view) {
            captions.emplace_back(caption);
        };
        window.show();
        program.StartUp();
        RebuildDisplay(state());
    }
    AppState& state() { return program.state(); }
    // The merge window, opened by the menu command.
    ModelDialog* Open() {
        window.Action(CommandId::MergeTwoImages)->trigger();
        // The merge window is modeless, so trigger returns at once and the dialog is looked up
        // among the main window's visible children by its title. If none is found, the lookup
        // returns nullptr.
        for (ModelDialog* d : window.findChildren<ModelDialog*>()) {
            if (d->isVisible() && d->windowTitle() == "MERGE IMAGES")
                return d;
        }
        return nullptr;
    }

    test::TempDir dir;
    QtHost host;
    VirtualClock clock;
    Program program;
    MainWindow window;
    std::vector<std::string> captions;
};

TEST_F(MergeWindowTest, ModelessWithItsOwnButtons) {
    // A QPointer becomes null once the dialog is deleted, which lets the end of the test check
    // that Cancel destroyed it.
    QPointer<ModelDialog> dialog = Open();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isModal());
    EXPECT_TRUE(dialog->findChildren<QDialogButtonBox*>().isEmpty()) << "no Close beside Cancel";
    EXPECT_EQ(state().mouse.MergeActive, 1);

    // A click on the picture marks the base image and shows in the window.
    QTest::mouseClick(window.view()->viewport(), Qt::LeftButton, {}, QPoint(400, 500));
    const IntPair mark = state().merge.OriginalMark;
    // The click gives a nonzero mark, and the original-x label shows the same number as text.
    EXPECT_NE(mark.x, 0);
    auto* x = qobject_cast<QLabel*>(dialog->Control("original-x"));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->text().toStdString(), std::to_string(mark.x));

    auto* average = qobject_cast<QCheckBox*>(dialog->Control("average"));
    auto* special = qobject_cast<QCheckBox*>(dialog->Control("special-average"));
    average->click();
    EXPECT_EQ(state().merge.MergeAverage, 1);
    // The two boxes act as a pair: clicking special-average sets MergeAverage back to 0 and
    // unchecks average.
    special->click();
    EXPECT_EQ(state().merge.MergeAverage, 0);
    EXPECT_FALSE(average->isChecked());

    qobject_cast<QPushButton*>(dialog->Control("help"))->click();
    // Help shows a message, and only its caption is recorded.
    EXPECT_EQ(captions, std::vector<std::string>{"QDM_R4_USB - Control Merging"});

    qobject_cast<QPushButton*>(dialog->Control("cancel"))->click();
    EXPECT_EQ(state().mouse.MergeActive, 0);
    // The dialog is deleted later, so posted DeferredDelete events must be flushed before the
    // QPointer turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
}

TEST_F(MergeWindowTest, ClosingTheWindowEndsMerging) {
    QPointer<ModelDialog> dialog = Open();
    ASSERT_TRUE(dialog);
    // Rejecting the dialog, as closing its frame does, ends merging just as Cancel does.
    dialog->reject();
    EXPECT_EQ(state().mouse.MergeActive, 0);
    // And merging can start again.
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(state().mouse.MergeActive, 1);
}

TEST_F(MergeWindowTest, AutoProcessingChoicesStayWhenCancelled) {
    bool sawSave = false;
    // This runs inside the modal loop of SetAutoProcessing. It notes whether a "Save" button
    // exists, clicks the strong-stretch radio and then cancels.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<ModelDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            sawSave = sawSave || b->text() == "Save";
        for (QRadioButton* radio : dialog->findChildren<QRadioButton*>()) {
            if (radio->text() == "Apply Strong Stretch")
                radio->click();
        }
        dialog->reject();
    });
    window.Action(CommandId::SetAutoProcessing)->trigger();
    EXPECT_TRUE(sawSave);
    // The radio's choice has already reached the settings on click, so the later Cancel leaves
    // AutoStrongStretch at 1.
    EXPECT_EQ(state().settings.AutoStrongStretch, 1);
}

}  // namespace
}  // namespace qdm

namespace qdm {
namespace {

// The single-filter choice shows the cell as it is: R and G above, G and B below; the two greens
// are told apart by their place.
TEST_F(MergeWindowTest, SingleFilterSitesSitInATwoByTwoGrid) {
    // The dialog model comes straight from the command's dialog factory and is shown in a
    // ModelDialog outside any host.
    auto model = program.commands().Find(CommandId::MonoFromRawData)->dialog(state());
    ASSERT_NE(model, nullptr);
    ModelDialog dialog(*model, ModelDialog::Face::Modal);
    dialog.show();
    const QList<QRadioButton*> radios = dialog.findChildren<QRadioButton*>();
    // The four radios are compared in child order, which is R, the two greens and then B. The
    // first two share a row, the first and third share a column, and the last two share the lower
    // row.
    ASSERT_EQ(radios.size(), 4);
    EXPECT_EQ(radios[0]->text(), "R");
    EXPECT_EQ(radios[3]->text(), "B");
    EXPECT_EQ(radios[0]->y(), radios[1]->y());
    EXPECT_LT(radios[0]->x(), radios[1]->x());
    EXPECT_EQ(radios[0]->x(), radios[2]->x());
    EXPECT_LT(radios[0]->y(), radios[2]->y());
    EXPECT_EQ(radios[2]->y(), radios[3]->y());
    radios[2]->click();
    // Clicking the third radio stores site "3" in the model and unchecks the second radio.
    EXPECT_EQ(model->Get("site"), "3");
    EXPECT_TRUE(radios[2]->isChecked());
    EXPECT_FALSE(radios[1]->isChecked());
    // When QDM_PICTURES is set, a picture of the dialog is saved there.
    if (const char* out = std::getenv("QDM_PICTURES"))
        dialog.grab().save(QString(out) + "/Construct_Single_Filter_Image.png");
}

}  // namespace
}  // namespace qdm
