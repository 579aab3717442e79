// The desktop program: the main window on the simulated or the USB camera.

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/image_view.h"
#include "app/main_window.h"
#include "app/qt_host.h"
#include "commands/program.h"
#include "commands/rebuild_display.h"

namespace {

bool HaveScreen() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return true;
    }
    return false;
}

// The help file: beside the program in the build folder, under share/ once installed (wherever
// the tree was put), else the source tree's copy; empty when there is none.
std::string FindHelpFile() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
    std::vector<fs::path> candidates;
    if (!error)
        candidates = {folder / "qdm-r4c-help.html", folder / QDM_HELP_INSTALLED};
    candidates.emplace_back(QDM_HELP_SOURCE);
    for (const fs::path& candidate : candidates) {
        if (fs::is_regular_file(candidate, error))
            return candidate.lexically_normal().string();
    }
    return {};
}

// Ends the program at the first paint of the picture.
class FirstPaintWatch : public QObject {
  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return QObject::eventFilter(watched, event);
    }
};

// SIGTERM (a shutdown, a service stop) ends the program as closing its window does: the handler
// only writes a byte, which the event loop reads. A second SIGTERM ends it at once.
int terminationPipe[2] = {-1, -1};

extern "C" void OnTerminate(int) {
    std::signal(SIGTERM, SIG_DFL);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(terminationPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    qdm::PrepareProcess();
    std::vector<std::string> args(argv + 1, argv + argc);
    // For measuring start-up: the program ends right after the window's first paint.
    bool exitAfterFirstPaint = false;
    if (!args.empty() && args.back() == "--exit-after-first-paint") {
        exitAfterFirstPaint = true;
        args.pop_back();
    }
    constexpr const char* kUsage =
        "usage: qdm-r4c [--root DIR] [--camera sim|usb] [--clock real|virtual] "
        "[--sim KEY=VALUE,...]\n       qdm-r4c --help | --version\n";
    if (args.size() == 1 && (args[0] == "--version" || args[0] == "--help")) {
        if (args[0] == "--help") {
            const std::string help = FindHelpFile();
            std::printf("qdm-r4c: the QDM R4C camera's desktop program\n%shelp file: %s\n", kUsage,
                        help.empty() ? "(not found)" : help.c_str());
        } else {
            std::printf("%sQt: built with %s, running %s\n", qdm::VersionText("qdm-r4c").c_str(),
                        QT_VERSION_STR, qVersion());
        }
        return 0;
    }
    qdm::ProgramOptions options;
    std::size_t at = 0;
    std::string error;
    if (!qdm::ParseProgramOptions(args, at, options, error) || at != args.size()) {
        std::fprintf(stderr, "%s\n%s",
                     error.empty() ? ("unknown argument: " + args[at]).c_str() : error.c_str(),
                     kUsage);
        return 2;
    }
    if (!HaveScreen()) {
        std::fprintf(stderr,
                     "qdm-r4c: no screen to open the window on (DISPLAY is not set).\n"
                     "On a machine without one, run it under a virtual screen:\n"
                     "  xvfb-run -s '-screen 0 1400x1200x24' %s\n",
                     argv[0]);
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("QDM_R4C_USB");
    qdm::QtHost host;
    qdm::Program program(options, host);
    qdm::MainWindow window(program.state(), program.commands());
    host.Attach(&window);
    host.SetHelpFile(QString::fromStdString(FindHelpFile()));
    FirstPaintWatch watch;
    if (exitAfterFirstPaint)
        window.view()->viewport()->installEventFilter(&watch);
    // The run in hand stops at its next pump, its frames saved as a key press leaves them, and the
    // event loop then ends.
    std::unique_ptr<QSocketNotifier> termination;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationPipe) == 0) {
        termination = std::make_unique<QSocketNotifier>(terminationPipe[0], QSocketNotifier::Read);
        QObject::connect(termination.get(), &QSocketNotifier::activated, [&] {
            char byte = 0;
            [[maybe_unused]] const ssize_t n = ::read(terminationPipe[0], &byte, 1);
            termination->setEnabled(false);
            host.RequestStop();
            window.close();
            QCoreApplication::quit();
        });
        std::signal(SIGTERM, OnTerminate);
    }
    window.show();
    program.StartUp();
    qdm::RebuildDisplay(program.state());
    window.RefreshCommands();
    return QApplication::exec();
}
