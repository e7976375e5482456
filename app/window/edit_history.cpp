#include "app/window/edit_history.h"

#include "app/commands/document_history.h"

#include <QUndoCommand>
#include <QUndoStack>

namespace pixmend {

// One step of the document's history in the window's stack. It was made
// when it was taken in: its first redo does nothing.
class EditHistory::MirroredStep : public QUndoCommand {
  public:
    MirroredStep(EditHistory& history, const QString& text)
        : QUndoCommand(text), history_(history) {}

    void undo() override { stepped(history_.bench_.history().undo()); }
    void redo() override {
        if (made_) {
            made_ = false;
            return;
        }
        stepped(history_.bench_.history().redo());
    }

  private:
    void stepped(int row) {
        if (history_.onStepped)
            history_.onStepped(row);
    }

    EditHistory& history_;
    bool made_ = true;
};

EditHistory::EditHistory(Workbench& bench, QObject* parent)
    : QObject(parent), bench_(bench), stack_(new QUndoStack(this)),
      generation_(bench.history().generation()) {}

EditHistory::~EditHistory() = default;

void EditHistory::sync() {
    DocumentHistory& history = bench_.history();
    if (history.generation() != generation_) {
        generation_ = history.generation();
        stack_->clear();
    }
    // A step kept after some were taken back ends the way back to them, in
    // both: the stack drops the commands above its index as it pushes.
    while (static_cast<std::size_t>(stack_->index()) < history.done())
        stack_->push(new MirroredStep(
            *this, QString::fromStdString(history.steps()[std::size_t(stack_->index())]->text())));
    if (history.cleanAt() == stack_->index())
        stack_->setClean();
    else if (history.cleanAt() < 0 && stack_->cleanIndex() >= 0)
        stack_->resetClean();
}

} // namespace pixmend
