// The "Name encoding" menu: which code page the pictures' names are read in,
// Auto (found from the names, shown beside it) or one chosen: UTF-8,
// Shift-JIS, Windows-1252, or another code page the system's iconv knows.
#pragma once

#include <QMenu>

#include <functional>
#include <string>

class QActionGroup;

namespace pixmend {

class NameEncodingMenu : public QMenu {
  public:
    explicit NameEncodingMenu(QWidget* parent);

    // Ticks the choice ("auto" or a code page's display name) and shows the
    // code page Auto found.
    void showChoice(const std::string& choice, const std::string& detected);
    // Ticks the choice last shown again, after a choice was not taken.
    void showLastChoice() { showChoice(choice_, detected_); }
    // The text of the button that opens the menu: the code page in use.
    static QString buttonText(const std::string& choice, const std::string& detected);

    // A code page was chosen ("auto" or its name).
    std::function<void(const std::string& choice)> onChosen;

  private:
    QAction* addChoice(QMenu* menu, const QString& text, const std::string& choice);

    QActionGroup* group_ = nullptr;
    QAction* auto_ = nullptr;
    QMenu* others_ = nullptr;
    std::string choice_;
    std::string detected_;
};

} // namespace pixmend
