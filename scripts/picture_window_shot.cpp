// Shows the picture window on the sample's 8-bit ship, with its pattern grid
// and the transparent colour as a checkerboard, and saves the screen as PNG.
// With --name-encoding-menu the main window's Name encoding menu is open too;
// with --animation the explosion plays its cells (shown on cell 2, the range
// 1 to 3, back and forth); with --palette the explosion's palette page is
// open on entry 1.
//
//   picture_window_shot DXG PNG [--name-encoding-menu|--animation|--palette]
//                                   (run it on a display, e.g. under Xvfb)
#include "app/commands/modules.h"
#include "app/window/animation_bar.h"
#include "app/window/main_window.h"
#include "app/window/palette_panel.h"
#include "app/window/picture_list_editor.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    const char* option = argc == 4 ? argv[3] : "";
    const bool showNameEncodingMenu = std::strcmp(option, "--name-encoding-menu") == 0;
    const bool showAnimation = std::strcmp(option, "--animation") == 0;
    const bool showPalette = std::strcmp(option, "--palette") == 0;
    if (argc != 3 && !showNameEncodingMenu && !showAnimation && !showPalette) {
        std::fprintf(stderr, "usage: picture_window_shot DXG PNG "
                             "[--name-encoding-menu|--animation|--palette]\n");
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
    names->setCurrentRow(showAnimation || showPalette ? 1 : 0);
    pixmend::PictureListEditor& editor = main.listEditor();
    editor.viewPicture();
    pixmend::PictureWindow& window = editor.pictureWindow();
    window.resize(880, 360);
    window.move(10, 350);
    window.setZoom(4);
    if (showAnimation) {
        window.findChild<QSpinBox*>(QStringLiteral("firstCell"))->setValue(1);
        window.findChild<QSpinBox*>(QStringLiteral("lastCell"))->setValue(3);
        window.findChild<QComboBox*>(QStringLiteral("playMode"))->setCurrentIndex(1);
        window.animation().step(1);
        window.animation().step(1);
        window.setZoom(8);
    }
    if (showAnimation || showPalette) {
        // The picture window alone, tall enough for a whole table.
        window.move(10, 10);
        window.resize(880, 600);
        window.raise();
    }
    if (showPalette) {
        window.findChild<QTabWidget*>(QStringLiteral("pages"))->setCurrentIndex(1);
        window.palette().selectEntry(1);
        window.setZoom(3);
    }
    if (showNameEncodingMenu) {
        auto* button = main.findChild<QToolButton*>(QStringLiteral("nameencoding"));
        QTimer::singleShot(500, [button] {
            button->menu()->popup(button->mapToGlobal(QPoint(0, button->height())));
        });
    }
    const QString output = QString::fromLocal8Bit(argv[2]);
    int status = 1;
    QTimer::singleShot(1500, [&] {
        const QRect area = showAnimation || showPalette
                               ? window.frameGeometry().adjusted(-10, -10, 10, 10)
                               : QRect(0, 0, 910, 740);
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
            0, area.x(), area.y(), area.width(), area.height());
        status = shot.save(output, "PNG") ? 0 : 1;
        app.quit();
    });
    app.exec();
    return status;
}
