// The DXG files opened last, newest first, kept in the user's settings, with
// the name encoding chosen for each.
#pragma once

#include <QString>
#include <QStringList>

namespace pixmend {

class RecentFiles {
  public:
    static constexpr int kLimit = 8;

    QStringList files() const;
    // Puts the file first, once, dropping the oldest beyond the limit.
    void add(const QString& fileName);
    void remove(const QString& fileName);

    // The name encoding chosen for a file of the list ("auto" or a code
    // page); "auto" when none was. A choice lasts while the file is listed.
    QString nameEncoding(const QString& fileName) const;
    void setNameEncoding(const QString& fileName, const QString& choice);

  private:
    void store(const QStringList& files);
};

} // namespace pixmend
