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

#include <algorithm>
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

// Qt's own options, which QApplication takes out of argv; the first group
// takes a value. Qt reads them with one dash or two.
constexpr const char* kQtOptionsWithValue[] = {"-platform",
                                               "-platformpluginpath",
                                               "-platformtheme",
                                               "-plugin",
                                               "-qmljsdebugger",
                                               "-qwindowgeometry",
                                               "-qwindowicon",
                                               "-qwindowtitle",
                                               "-session",
                                               "-style",
                                               "-stylesheet",
                                               "-display",
                                               "-geometry",
                                               "-title",
                                               "-name",
                                               "-visual",
                                               "-ncols",
                                               "-cmap",
                                               "-im",
                                               "-inputstyle"};
constexpr const char* kQtOptions[] = {"-reverse", "-widgetcount", "-nograb",
                                      "-dograb",  "-sync",        "-testability"};

// The command line, read before Qt or a display is needed: 0 or 2 to exit
// with that status after answering, else the FILE named, if any.
struct Arguments {
    std::optional<int> status;
    std::optional<std::string> fileName;
};

Arguments readArguments(int argc, char* argv[]) {
    Arguments result;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == "-h" || argument == "--help")) {
            std::fputs(kUsage, stdout);
            return {0, {}};
        } else if (!optionsEnded && argument == "--version") {
            std::fputs("pixmend " PIXMEND_VERSION "\n", stdout);
            return {0, {}};
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            std::string name = argument.starts_with("--") ? argument.substr(1) : argument;
            const bool withValue =
                std::ranges::find(kQtOptionsWithValue, name.substr(0, name.find('='))) !=
                std::end(kQtOptionsWithValue);
            if (withValue) {
                if (name.find('=') == std::string::npos)
                    ++i;
                continue;
            }
            if (std::ranges::find(kQtOptions, name) != std::end(kQtOptions))
                continue;
            std::fprintf(stderr, "pixmend: unknown option: %s\n%s", argv[i], kUsage);
            return {2, {}};
        } else if (result.fileName) {
            std::fprintf(stderr, "pixmend: one FILE at most\n%s", kUsage);
            return {2, {}};
        } else {
            result.fileName = argument;
        }
    }
    return result;
}

} // namespace

int main(int argc, char* argv[]) {
    // Answered before any display is opened, so that a mistake is status 2
    // with a display or without one.
    const Arguments arguments = readArguments(argc, argv);
    if (arguments.status)
        return *arguments.status;
    pixmend::tuneHeapForLargeBlocks();
    // A save cut short by Ctrl+C, kill or a closed terminal leaves no work file.
    pixmend::removeWorkFileOnSignals();
    pixmend::ModuleLifetime modules;
    QApplication app(argc, argv);
    // The name only, not a display name: Qt would append that to every caption.
    QApplication::setApplicationName(QStringLiteral("Pixmend"));
    QApplication::setDesktopFileName(QStringLiteral("io.github.pixmend.Pixmend"));

    std::optional<std::string> fileName;
    if (arguments.fileName)
        fileName = QFile::encodeName(
                       QFileInfo(QFile::decodeName(arguments.fileName->c_str())).absoluteFilePath())
                       .toStdString();

    pixmend::MainWindow window;
    window.show();
    if (fileName)
        QTimer::singleShot(0, &window, [&window, &fileName] { window.openFile(*fileName); });
    app.exec();
    // Closing the window is the only way out, and it always ends well. The
    // image list it held goes back with the process.
    return pixmend::exitLeavingHeap(0);
}
