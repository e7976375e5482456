#include "app/window/recent_files.h"

#include <QSettings>

namespace pixmend {
namespace {

const QString kKey = QStringLiteral("recentFiles");
// File name to the name encoding chosen for it, for files of the list only.
const QString kEncodingsKey = QStringLiteral("recentNameEncodings");
const QString kAuto = QStringLiteral("auto");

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

QString RecentFiles::nameEncoding(const QString& fileName) const {
    const QString choice = settings().value(kEncodingsKey).toMap().value(fileName).toString();
    return choice.isEmpty() ? kAuto : choice;
}

void RecentFiles::setNameEncoding(const QString& fileName, const QString& choice) {
    if (!files().contains(fileName))
        return;
    QVariantMap encodings = settings().value(kEncodingsKey).toMap();
    if (choice == kAuto)
        encodings.remove(fileName);
    else
        encodings.insert(fileName, choice);
    settings().setValue(kEncodingsKey, encodings);
}

void RecentFiles::store(const QStringList& files) {
    QSettings kept = settings();
    kept.setValue(kKey, files);
    // The choices of files no longer listed go with them.
    QVariantMap encodings = kept.value(kEncodingsKey).toMap();
    for (const QString& file : encodings.keys())
        if (!files.contains(file))
            encodings.remove(file);
    if (encodings.isEmpty())
        kept.remove(kEncodingsKey);
    else
        kept.setValue(kEncodingsKey, encodings);
}

} // namespace pixmend
