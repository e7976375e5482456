// Undo and redo of every change to the pictures: each step keeps only what
// it changed (one item's settings and picture, or the pictures of a command
// that replaces them all), sharing the image data with the list instead of
// copying it.
#pragma once

#include "app/commands/workbench.h"

#include <QObject>
#include <QString>

#include <functional>

class QUndoStack;

namespace pixmend {

class EditHistory : public QObject {
  public:
    EditHistory(Workbench& bench, QObject* parent);
    ~EditHistory() override;

    QUndoStack& stack() { return *stack_; }

    // Each runs the change and, when it changed anything, keeps a step that
    // takes it back; a change that throws keeps what it did so far as its
    // step, then throws on.
    // A change of the picture at index: its name, a setting or its image.
    void changePicture(const QString& text, int index, const std::function<void()>& change);
    // A picture added; change answers its index.
    int addPicture(const QString& text, const std::function<int()>& change);
    void removePicture(const QString& text, int index, const std::function<void()>& change);
    void movePicture(const QString& text, int from, int to, const std::function<void()>& change);
    // A command that may replace the image of every picture (unDump, Compress).
    void changeAllPictures(const QString& text, const std::function<void()>& change);
    // A command that replaces the whole list (Pack); change answers the list
    // it replaced, which the step keeps whole.
    void replaceList(const QString& text, const std::function<Workbench::HeldList()>& change);

    // The pictures now are what the file holds: loaded or saved.
    void fileLoaded();
    void fileSaved();

    // Called after an undo or redo with the row the change was made on, so
    // that the list and the picture window show it.
    std::function<void(int row)> onStepped;

  private:
    class Step;
    class ItemStep;
    class AddRemoveStep;
    class MoveStep;
    class AllPicturesStep;
    class ListStep;
    void push(Step* step);

    Workbench& bench_;
    QUndoStack* stack_;
};

} // namespace pixmend
