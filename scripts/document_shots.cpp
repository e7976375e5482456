// Screenshots of the window as a document editor, saved as PNG (run them on
// a display, e.g. under Xvfb with a window manager for the title bars):
//
//   document_shots replace  DXG PNG   the question before Save replaces another file
//   document_shots title    DXG PNG   the title with the unsaved-changes mark
//   document_shots undump   DXG PNG   the picture window right after unDump
//   document_shots progress DXG PNG   the progress dialog during the Load of DXG
//
// replace, title and undump work on a copy of DXG in a folder of their own.
#include "app/commands/modules.h"
#include "app/window/file_dialogs.h"
#include "app/window/main_window.h"
#include "app/window/picture_list_editor.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace pixmend;

// Every dialog answers with the name it is given.
class Answer : public Dialogs {
  public:
    std::optional<std::string> execute(DialogKind, const std::string&) override { return name; }
    std::string name;
};

bool grab(const QString& output, QSize size) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, 0, 0, size.width(), size.height())
        .save(output, "PNG");
}

} // namespace

int main(int argc, char* argv[]) {
    const std::string mode = argc == 4 ? argv[1] : "";
    if (mode != "replace" && mode != "title" && mode != "undump" && mode != "progress") {
        std::fprintf(stderr, "usage: document_shots replace|title|undump|progress DXG PNG\n");
        return 2;
    }
    ModuleLifetime modules;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pixmend"));
    QTemporaryDir folder;
    std::string dxg = argv[2];
    if (mode != "progress") {
        const std::string copy = folder.filePath(QStringLiteral("ships.dxg")).toStdString();
        std::filesystem::copy_file(dxg, copy);
        dxg = copy;
    }
    auto owned = std::make_unique<Answer>();
    Answer& answer = *owned;
    MainWindow main(std::move(owned));
    main.show();
    QApplication::processEvents();
    main.move(10, 30);
    const QString output = QString::fromLocal8Bit(argv[3]);
    int status = 1;
    QSize size(520, 380);

    if (mode == "progress") {
        QTimer::singleShot(1200, [&] {
            status = grab(output, size) ? 0 : 1;
            QCoreApplication::exit(0); // no close events: nothing asks to save
        });
        main.openFile(dxg);
        return status;
    }
    main.openFile(dxg);
    if (mode == "replace") {
        const std::string other = folder.filePath(QStringLiteral("other.dxg")).toStdString();
        std::filesystem::copy_file(dxg, other);
        answer.name = other;
        QTimer::singleShot(1200, [&] {
            status = grab(output, size) ? 0 : 1;
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        main.saveClicked();
        return status;
    }
    if (mode == "title") {
        main.findChild<QPushButton*>(QStringLiteral("compress"))->click();
    } else {
        // The last picture, then unDump of a set where it is another picture.
        auto* names = main.findChild<QListWidget*>(QStringLiteral("names"));
        names->setCurrentRow(4);
        PictureListEditor& editor = main.listEditor();
        editor.viewPicture();
        PictureWindow& window = editor.pictureWindow();
        window.resize(600, 330);
        window.move(10, 400);
        window.setZoom(2);
        answer.name = folder.filePath(QStringLiteral("ships.bmp")).toStdString();
        main.findChild<QPushButton*>(QStringLiteral("dump"))->click();
        main.workbench().imageList().items().items(1).picture().saveToFile(
            folder.filePath(QStringLiteral("ships.0004.bmp")).toStdString());
        main.findChild<QPushButton*>(QStringLiteral("undump"))->click();
        size = QSize(640, 750);
    }
    QTimer::singleShot(1500, [&] {
        status = grab(output, size) ? 0 : 1;
        QCoreApplication::exit(0);
    });
    app.exec();
    return status;
}
