// The four file dialogs as Qt's own (non-native) file dialogs, the picture
// dialogs with a preview pane.
#pragma once

#include "app/window/file_dialogs.h"

#include <QImage>
#include <QSize>
#include <QString>

class QWidget;

namespace pixmend {

class QtDialogs : public Dialogs {
  public:
    explicit QtDialogs(QWidget* parent) : parent_(parent) {}
    std::optional<std::string> execute(DialogKind dialog, const std::string& current) override;

  private:
    QWidget* parent_;
    // The folder of the last Dump, where unDump's dialog opens next.
    QString dumpFolder_;
};

// The BMP file read through our own bitmap reader, scaled down to fit the
// box; a null image when the file cannot be shown.
QImage previewImage(const QString& fileName, QSize box);

} // namespace pixmend
