/*
 * Keeps the recent-file list and each listed file's name-encoding choice in QSettings. Every
 * change is queued as a closure on one process-wide, single-thread pool, so changes run in the
 * order made and off the caller's thread. Each closure reads the stored list afresh, edits it and
 * stores it. Reads first wait for the pool to drain, so they see every change queued before them
 * by any RecentFiles. store also drops the encoding choices of files no longer listed.
 */
#include "app/window/recent_files.h"

#include <QSettings>
#include <QThreadPool>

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

QStringList storedFiles() {
    // Empty names are dropped and the list is cut to kLimit, so a hand-edited settings file still
    // yields at most kLimit files.
    QStringList files = settings().value(kKey).toStringList();
    files.removeAll(QString());
    if (files.size() > RecentFiles::kLimit)
        files.resize(RecentFiles::kLimit);
    return files;
}

// One writing thread for the process: changes are made in the order given.
class Writer : public QThreadPool {
  public:
    Writer() { setMaxThreadCount(1); }
};

QThreadPool& writer() {
    // A function-local static, built on first use and shared by every RecentFiles, which is why
    // waitForChanges can be static.
    static Writer pool;
    return pool;
}

void store(const QStringList& files) {
    QSettings kept = settings();
    kept.setValue(kKey, files);
    // The choices of files no longer listed go with them.
    QVariantMap encodings = kept.value(kEncodingsKey).toMap();
    // keys() returns a copy, so removing entries inside the loop is allowed.
    for (const QString& file : encodings.keys())
        if (!files.contains(file))
            encodings.remove(file);
    // Removing the key when no choices remain keeps an empty map out of the settings file.
    if (encodings.isEmpty())
        kept.remove(kEncodingsKey);
    else
        kept.setValue(kEncodingsKey, encodings);
}

} // namespace

RecentFiles::RecentFiles() = default;

RecentFiles::~RecentFiles() {
    // Queued writes finish before the object goes.
    waitForChanges();
}

void RecentFiles::change(std::function<void()> change) {
    writer().start(std::move(change));
}

void RecentFiles::waitForChanges() {
    writer().waitForDone();
}

QStringList RecentFiles::files() const {
    waitForChanges();
    return storedFiles();
}

void RecentFiles::add(const QString& fileName) {
    // fileName is captured by value because the closure runs later on the writer thread.
    change([fileName] {
        QStringList list = storedFiles();
        // Removing before prepending keeps each name once: [a, b, c] after add(b) becomes [b, a,
        // c].
        list.removeAll(fileName);
        list.prepend(fileName);
        if (list.size() > kLimit)
            list.resize(kLimit);
        store(list);
    });
}

void RecentFiles::remove(const QString& fileName) {
    change([fileName] {
        QStringList list = storedFiles();
        list.removeAll(fileName);
        store(list);
    });
}

QString RecentFiles::nameEncoding(const QString& fileName) const {
    waitForChanges();
    // A missing key or an unlisted file gives an empty string, reported as "auto".
    const QString choice = settings().value(kEncodingsKey).toMap().value(fileName).toString();
    return choice.isEmpty() ? kAuto : choice;
}

void RecentFiles::setNameEncoding(const QString& fileName, const QString& choice) {
    change([fileName, choice] {
        // Membership is checked when the closure runs, so an add queued earlier counts.
        if (!storedFiles().contains(fileName))
            return;
        QVariantMap encodings = settings().value(kEncodingsKey).toMap();
        // "auto" is stored as the absence of an entry.
        if (choice == kAuto)
            encodings.remove(fileName);
        else
            encodings.insert(fileName, choice);
        settings().setValue(kEncodingsKey, encodings);
    });
}

} // namespace pixmend
