// Editing the image list from the main window's list box: a context menu
// (View, Rename, Add picture..., Replace picture..., Remove, Move up, Move
// down), the usual keys (Enter or a double-click to view, F2, Delete,
// Ctrl+Up, Ctrl+Down), and the one picture window that follows the list's
// selection.
#pragma once

#include "app/window/picture_window.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QListWidget;
class QMenu;

namespace pixmend {

class PictureListEditor : public QObject {
  public:
    PictureListEditor(QListWidget& list, Workbench& bench, Dialogs& dialogs,
                      const NameDecoder& names, PictureWindow::Runner run, QWidget* owner);
    ~PictureListEditor() override;

    PictureWindow& pictureWindow() { return *window_; }
    // The context menu as it would open now.
    std::unique_ptr<QMenu> contextMenu();

    void viewPicture();
    void renamePicture();
    void addPicture();
    void replacePicture();
    void removePicture();
    void moveUp();
    void moveDown();

    // Asks for a new name, starting from the current one; none when cancelled.
    std::function<std::optional<QString>(const QString& current)> askName;
    // Asks before a picture is removed.
    std::function<bool(const QString& name)> confirmRemove;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    int current() const;
    void select(int row);
    void move(int step);
    // Runs an edit that answers the row to select afterwards.
    void edit(const std::function<int()>& action);

    QListWidget& list_;
    Workbench& bench_;
    Dialogs& dialogs_;
    PictureWindow::Runner run_;
    std::string addName_;
    PictureWindow* window_; // owned by the main window
};

} // namespace pixmend
