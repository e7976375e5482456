// Starts the modules, names the application, shows the main window and runs
// the event loop until it is closed. A DXG file named on the command line is
// loaded once the window shows; --help and --version answer without one.
#include "app/commands/modules.h"
#include "app/commands/process_setup.h"
#include "app/window/main_window.h"
#include "base/safe_file.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: pixmend [FILE]\n"
    "Opens the Pixmend window, loading the DXG file FILE when one is given.\n"
    "  -h, --help     this text\n"
    "      --version  the version\n"
    "Qt's own options (such as -platform NAME) are accepted as well.\n";

// What the command line asks for before Qt sees it: 0 or 2 to exit with that
// status after answering, nothing to go on.
std::optional<int> answerWithoutWindow(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--") == 0)
            break;
        if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argument, "--version") == 0) {
            std::fputs("pixmend " PIXMEND_VERSION "\n", stdout);
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[]) {
    if (const auto status = answerWithoutWindow(argc, argv))
        return *status;
    pixmend::tuneHeapForLargeBlocks();
    // A save cut short by Ctrl+C, kill or a closed terminal leaves no work file.
    pixmend::removeWorkFileOnSignals();
    pixmend::ModuleLifetime modules;
    QApplication app(argc, argv);
    // The name only, not a display name: Qt would append that to every caption.
    QApplication::setApplicationName(QStringLiteral("Pixmend"));
    QApplication::setDesktopFileName(QStringLiteral("io.github.pixmend.Pixmend"));

    // Qt has taken its own options out of argv by now.
    std::optional<std::string> fileName;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "pixmend: unknown option: %s\n%s", argv[i], kUsage);
            return 2;
        } else if (fileName) {
            std::fprintf(stderr, "pixmend: one FILE at most\n%s", kUsage);
            return 2;
        } else {
            fileName = QFile::encodeName(QFileInfo(QFile::decodeName(argv[i])).absoluteFilePath())
                           .toStdString();
        }
    }

    pixmend::MainWindow window;
    window.show();
    if (fileName)
        QTimer::singleShot(0, &window, [&window, &fileName] { window.openFile(*fileName); });
    app.exec();
    // Closing the window is the only way out, and it always ends well. The
    // image list it held goes back with the process.
    return pixmend::exitLeavingHeap(0);
}
