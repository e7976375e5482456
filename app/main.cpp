// Starts the modules, names the application, shows the main window and runs
// the event loop until it is closed.
#include "app/commands/modules.h"
#include "app/commands/process_setup.h"
#include "app/window/main_window.h"
#include "base/safe_file.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    pixmend::tuneHeapForLargeBlocks();
    // A save cut short by Ctrl+C, kill or a closed terminal leaves no work file.
    pixmend::removeWorkFileOnSignals();
    pixmend::ModuleLifetime modules;
    QApplication app(argc, argv);
    // The name only, not a display name: Qt would append that to every caption.
    QApplication::setApplicationName(QStringLiteral("Pixmend"));
    pixmend::MainWindow dump;
    dump.show();
    app.exec();
    // Closing the window is the only way out, and it always ends well. The
    // image list it held goes back with the process.
    return pixmend::exitLeavingHeap(0);
}
