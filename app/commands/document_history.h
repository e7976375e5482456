// Undo and redo of every change to the document's pictures, whichever face
// made it: each step keeps only what it changed (one item's settings and
// picture, the pictures a command replaced, or the whole list Pack replaced),
// sharing the image data with the list instead of copying it. The window
// shows these steps in its Undo menu; the command line keeps none.
#pragma once

#include "app/commands/held_list.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pixmend {

class PictureCollection;

// The document as the history changes it: its pictures, the whole list a
// step of Pack exchanges, and whether it differs from its file.
class HistoryTarget {
  public:
    virtual PictureCollection& pictures() = 0;
    // Holds list in place of the one held, which it answers, and lists the
    // names again.
    virtual HeldList exchangeList(HeldList list) = 0;
    virtual void setChanged(bool changed) = 0;
    // Lists the names again after an undo or redo changed the pictures.
    virtual void relistNames() = 0;

  protected:
    ~HistoryTarget() = default;
};

class DocumentHistory {
  public:
    explicit DocumentHistory(HistoryTarget& document);
    ~DocumentHistory();
    DocumentHistory(const DocumentHistory&) = delete;
    DocumentHistory& operator=(const DocumentHistory&) = delete;

    // One change that can be taken back and made again.
    class Step {
      public:
        Step(std::string text, int row) : text_(std::move(text)), row_(row) {}
        virtual ~Step() = default;
        const std::string& text() const { return text_; }
        // The picture to show once the step is made again; -1 for none.
        int row() const { return row_; }
        // The picture to show once it is taken back.
        virtual int undoRow() const { return row_; }
        virtual void takeBack(HistoryTarget& document) = 0;
        virtual void makeAgain(HistoryTarget& document) = 0;

      private:
        std::string text_;
        int row_;
    };

    // Whether steps are kept (a face without Undo keeps none; the changes
    // run the same way).
    void setKeeping(bool keeping) { keeping_ = keeping; }

    // Each runs the change and, when it changed anything, keeps a step that
    // takes it back; a change that throws keeps what it did so far as its
    // step, then throws on.
    // A change of the picture at index: its name, a setting or its image.
    void changePicture(const std::string& text, int index, const std::function<void()>& change);
    // A picture added; change answers its index.
    int addPicture(const std::string& text, const std::function<int()>& change);
    void removePicture(const std::string& text, int index, const std::function<void()>& change);
    void movePicture(const std::string& text, int from, int to,
                     const std::function<void()>& change);
    // A command that may replace the image of every picture (unDump,
    // Compress).
    void changeAllPictures(const std::string& text, const std::function<void()>& change);
    // A command that replaces the whole list (Pack); change answers the list
    // it replaced, which the step keeps whole.
    void replaceList(const std::string& text, const std::function<HeldList()>& change);

    // The steps, oldest first; the first done() of them are made.
    const std::vector<std::unique_ptr<Step>>& steps() const { return steps_; }
    std::size_t done() const { return done_; }
    bool canUndo() const { return done_ > 0; }
    bool canRedo() const { return done_ < steps_.size(); }
    // Take back the last step made, make again the next one taken back; each
    // answers the picture to show (-1 for none).
    int undo();
    int redo();

    // The pictures now are what the file holds: loaded (no step is kept
    // from before) or saved.
    void fileLoaded();
    void fileSaved();
    // How many steps were made when the pictures were last what the file
    // holds; none when no undo or redo leads back there.
    std::ptrdiff_t cleanAt() const { return cleanAt_; }
    // Counts every fileLoaded, so that a face mirroring the steps sees the
    // history start again.
    unsigned generation() const { return generation_; }

  private:
    void push(std::unique_ptr<Step> step);
    void showState();

    HistoryTarget& document_;
    std::vector<std::unique_ptr<Step>> steps_;
    std::size_t done_ = 0;
    std::ptrdiff_t cleanAt_ = 0;
    unsigned generation_ = 0;
    bool keeping_ = true;
};

} // namespace pixmend
