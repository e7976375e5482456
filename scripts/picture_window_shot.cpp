// Shows the picture window on the sample's 8-bit ship, with its pattern grid
// and the transparent colour as a checkerboard, and saves the screen as PNG.
// With --name-encoding-menu the main window's Name encoding menu is open too.
//
//   picture_window_shot DXG PNG [--name-encoding-menu]
//                                   (run it on a display, e.g. under Xvfb)
#include "app/commands/modules.h"
#include "app/window/main_window.h"
#include "app/window/picture_list_editor.h"

#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    const bool showNameEncodingMenu =
        argc == 4 && std::strcmp(argv[3], "--name-encoding-menu") == 0;
    if (argc != 3 && !showNameEncodingMenu) {
        std::fprintf(stderr, "usage: picture_window_shot DXG PNG [--name-encoding-menu]\n");
        return 2;
    }
    pixmend::ModuleLifetime modules;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pixmend"));
    pixmend::MainWindow main;
    main.show();
    // The window centres itself when first shown; the shot wants it in a corner.
    QApplication::processEvents();
    main.move(10, 10);
    main.openFile(argv[1]);
    auto* names = main.findChild<QListWidget*>(QStringLiteral("names"));
    names->setCurrentRow(0);
    pixmend::PictureListEditor& editor = main.listEditor();
    editor.viewPicture();
    pixmend::PictureWindow& window = editor.pictureWindow();
    window.resize(760, 360);
    window.move(10, 350);
    window.setZoom(4);
    if (showNameEncodingMenu) {
        auto* button = main.findChild<QToolButton*>(QStringLiteral("nameencoding"));
        QTimer::singleShot(500, [button] {
            button->menu()->popup(button->mapToGlobal(QPoint(0, button->height())));
        });
    }
    const QString output = QString::fromLocal8Bit(argv[2]);
    int status = 1;
    QTimer::singleShot(1500, [&] {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 790, 740);
        status = shot.save(output, "PNG") ? 0 : 1;
        app.quit();
    });
    app.exec();
    return status;
}
