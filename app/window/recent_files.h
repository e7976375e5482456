// The DXG files opened last, newest first, kept in the user's settings, with
// the name encoding chosen for each. Changes are written to the settings file
// on a thread of their own, in the order made: writing it waits for the disk,
// which the window does not. A read waits for the changes made before it,
// through any RecentFiles of the process.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace pixmend {

class RecentFiles {
  public:
    static constexpr int kLimit = 8;

    RecentFiles();
    ~RecentFiles();
    RecentFiles(const RecentFiles&) = delete;
    RecentFiles& operator=(const RecentFiles&) = delete;

    QStringList files() const;
    // Puts the file first, once, dropping the oldest beyond the limit.
    void add(const QString& fileName);
    void remove(const QString& fileName);

    // The name encoding chosen for a file of the list ("auto" or a code
    // page); "auto" when none was. A choice lasts while the file is listed.
    QString nameEncoding(const QString& fileName) const;
    void setNameEncoding(const QString& fileName, const QString& choice);

  private:
    // Runs change on the writing thread after the changes before it.
    void change(std::function<void()> change);
    static void waitForChanges();
};

} // namespace pixmend
