// Editing the image list from the main window's list box: a context menu
// (View, Rename, Add picture..., Replace picture..., Remove, Move up, Move
// down), the usual keys (Enter or a double-click to view, F2, Delete,
// Ctrl+Up, Ctrl+Down), the one picture window that follows the list's
// selection, a warning mark on names that are empty or not unique, and
// Check pictures..., which reports what pixmend-cli's check reports.
#pragma once

#include "app/window/picture_window.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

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
    // Shows the row again after an undo or redo, or the picture shown when
    // no row is given.
    void showChanged(int row);
    // The context menu as it would open now.
    std::unique_ptr<QMenu> contextMenu();

    void viewPicture();
    void renamePicture();
    void addPicture();
    void replacePicture();
    void removePicture();
    void moveUp();
    void moveDown();
    void checkPictures();
    // Marks the names that are empty or that other pictures share: an icon
    // and a tooltip saying why. Runs by itself once the list changed.
    void markNames();

    // Asks for a new name, starting from the current one; none when cancelled.
    std::function<std::optional<QString>(const QString& current)> askName;
    // Undo and Redo, shown first in the context menu when given.
    QList<QAction*> undoActions;
    // Asks before a picture is removed.
    std::function<bool(const QString& name)> confirmRemove;
    // Shows what Check pictures found: its report, and whether it found anything.
    std::function<void(const QString& report, bool found)> showCheckReport;
    // True while a command works on the pictures on the worker thread: the
    // names are marked once it has ended (see commandEnded).
    std::function<bool()> commandRunning;
    // Marks the names again after a command that may have changed the list.
    void commandEnded() { marking_.start(); }
    // The selected row; -1 for none.
    int current() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void select(int row);
    void move(int step);
    // Runs an edit that answers the row to select afterwards.
    void edit(const std::function<int()>& action);

    QListWidget& list_;
    Workbench& bench_;
    Dialogs& dialogs_;
    PictureWindow::Runner run_;
    const NameDecoder& names_;
    std::string addName_;
    // Marks the names once the list has stopped changing.
    QTimer marking_;
    bool markingNow_ = false;
    PictureWindow* window_; // owned by the main window
};

} // namespace pixmend
