// The window's Undo and Redo over the document's history: a QUndoStack that
// mirrors the steps the document keeps, so that Qt's undo actions name and
// run them. The steps themselves, and what each keeps, are the document's.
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

    // Takes in what the document's history did since it was last called
    // (steps kept, started again after a load, the saved state): after every
    // command and edit.
    void sync();

    // Called after an undo or redo with the row the change was made on, so
    // that the list and the picture window show it.
    std::function<void(int row)> onStepped;

  private:
    class MirroredStep;

    Workbench& bench_;
    QUndoStack* stack_;
    unsigned generation_;
};

} // namespace pixmend
