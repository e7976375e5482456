#include "app/commands/modules.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    pixmend::ModuleLifetime modules;
    QApplication app(argc, argv);
    QApplication::setApplicationName("Pixmend");
    QWidget window;
    window.show();
    return app.exec();
}
