#include "app/window/recent_files.h"

#include <QSettings>

namespace pixmend {
namespace {

const QString kKey = QStringLiteral("recentFiles");

// ~/.config/Pixmend/Pixmend.conf
QSettings settings() {
    return QSettings(QStringLiteral("Pixmend"), QStringLiteral("Pixmend"));
}

} // namespace

QStringList RecentFiles::files() const {
    QStringList files = settings().value(kKey).toStringList();
    files.removeAll(QString());
    if (files.size() > kLimit)
        files.resize(kLimit);
    return files;
}

void RecentFiles::add(const QString& fileName) {
    QStringList list = files();
    list.removeAll(fileName);
    list.prepend(fileName);
    if (list.size() > kLimit)
        list.resize(kLimit);
    store(list);
}

void RecentFiles::remove(const QString& fileName) {
    QStringList list = files();
    list.removeAll(fileName);
    store(list);
}

void RecentFiles::store(const QStringList& files) {
    settings().setValue(kKey, files);
}

} // namespace pixmend
