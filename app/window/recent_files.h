// The DXG files opened last, newest first, kept in the user's settings.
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

  private:
    void store(const QStringList& files);
};

} // namespace pixmend
