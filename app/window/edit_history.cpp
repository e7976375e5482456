#include "app/window/edit_history.h"

#include "app/commands/workbench.h"
#include "imagelist/picture_collection.h"

#include <QUndoCommand>
#include <QUndoStack>

#include <memory>
#include <vector>

namespace pixmend {
namespace {

// One item as it was: its name, settings and record as read, and its picture
// sharing the image with the item it came from.
class KeptItem {
  public:
    explicit KeptItem(const PictureItem& item) : copy_(holder_.addItem()) { take(item, copy_); }
    KeptItem(const KeptItem&) = delete;
    KeptItem& operator=(const KeptItem&) = delete;

    void restoreTo(PictureItem& item) const { take(copy_, item); }
    const Graphic* graphic() const { return copy_.picture().graphic(); }

  private:
    static void take(const PictureItem& from, PictureItem& to) {
        to.assign(&from);
        to.setName(from.name());
        // Last: every change above ends the record the item was read from.
        to.keepStoredRecord(from.storedRecord());
    }

    PictureCollection holder_;
    PictureItem& copy_;
};

PictureCollection& picturesOf(Workbench& bench) {
    return bench.imageList().items();
}

} // namespace

// A step whose change was already made when it was pushed: its first redo
// does nothing.
class EditHistory::Step : public QUndoCommand {
  public:
    Step(EditHistory& history, const QString& text, int row)
        : QUndoCommand(text), history_(history), row_(row) {}

    void undo() final {
        takeBack();
        stepped(undoRow());
    }
    void redo() final {
        if (made_) {
            made_ = false;
            return;
        }
        makeAgain();
        stepped(row_);
    }

  protected:
    virtual void takeBack() = 0;
    virtual void makeAgain() = 0;
    virtual int undoRow() const { return row_; }
    Workbench& bench() { return history_.bench_; }
    int row() const { return row_; }

  private:
    void stepped(int row) {
        bench().relistNames();
        if (history_.onStepped)
            history_.onStepped(row);
    }

    EditHistory& history_;
    int row_;
    bool made_ = true;
};

class EditHistory::ItemStep : public Step {
  public:
    ItemStep(EditHistory& history, const QString& text, int row, std::unique_ptr<KeptItem> before,
             std::unique_ptr<KeptItem> after)
        : Step(history, text, row), before_(std::move(before)), after_(std::move(after)) {}

  protected:
    void takeBack() override { before_->restoreTo(picturesOf(bench()).items(row())); }
    void makeAgain() override { after_->restoreTo(picturesOf(bench()).items(row())); }

  private:
    std::unique_ptr<KeptItem> before_;
    std::unique_ptr<KeptItem> after_;
};

class EditHistory::AddRemoveStep : public Step {
  public:
    AddRemoveStep(EditHistory& history, const QString& text, int row, bool added,
                  std::unique_ptr<KeptItem> item)
        : Step(history, text, row), added_(added), item_(std::move(item)) {}

  protected:
    void takeBack() override { added_ ? remove() : insert(); }
    void makeAgain() override { added_ ? insert() : remove(); }
    // After an added picture is taken back, the one before it is shown.
    int undoRow() const override { return added_ ? row() - 1 : row(); }

  private:
    void insert() {
        PictureItem& item = picturesOf(bench()).addItem();
        item_->restoreTo(item);
        item.setIndex(row());
    }
    void remove() {
        PictureCollection& pictures = picturesOf(bench());
        pictures.destroyItem(pictures.items(row()));
    }

    bool added_;
    std::unique_ptr<KeptItem> item_;
};

class EditHistory::MoveStep : public Step {
  public:
    MoveStep(EditHistory& history, const QString& text, int from, int to)
        : Step(history, text, to), from_(from) {}

  protected:
    void takeBack() override { picturesOf(bench()).items(row()).setIndex(from_); }
    void makeAgain() override { picturesOf(bench()).items(from_).setIndex(row()); }
    int undoRow() const override { return from_; }

  private:
    int from_;
};

class EditHistory::AllPicturesStep : public Step {
  public:
    struct Changed {
        int index;
        std::unique_ptr<KeptItem> before;
        std::unique_ptr<KeptItem> after;
    };
    AllPicturesStep(EditHistory& history, const QString& text, int row,
                    std::vector<Changed> changed)
        : Step(history, text, row), changed_(std::move(changed)) {}

  protected:
    void takeBack() override {
        for (const Changed& item : changed_)
            item.before->restoreTo(picturesOf(bench()).items(item.index));
    }
    void makeAgain() override {
        for (const Changed& item : changed_)
            item.after->restoreTo(picturesOf(bench()).items(item.index));
    }

  private:
    std::vector<Changed> changed_;
};

// The list held before and after: each undo or redo puts the other one in.
class EditHistory::ListStep : public Step {
  public:
    ListStep(EditHistory& history, const QString& text, Workbench::HeldList other)
        : Step(history, text, -1), other_(std::move(other)) {}

  protected:
    void takeBack() override { exchange(); }
    void makeAgain() override { exchange(); }

  private:
    void exchange() { other_ = bench().exchangeList(std::move(other_)); }

    Workbench::HeldList other_;
};

EditHistory::EditHistory(Workbench& bench, QObject* parent)
    : QObject(parent), bench_(bench), stack_(new QUndoStack(this)) {
    // The unsaved-changes mark follows the stack: back at the state last
    // loaded or saved, nothing is left to save.
    connect(stack_, &QUndoStack::cleanChanged, this,
            [this](bool clean) { bench_.setChanged(!clean); });
}

EditHistory::~EditHistory() = default;

void EditHistory::push(Step* step) {
    stack_->push(step);
    // A step pushed while the stack was clean leaves it unclean; the
    // Workbench already counts the change.
    bench_.setChanged(!stack_->isClean());
}

void EditHistory::changePicture(const QString& text, int index,
                                const std::function<void()>& change) {
    auto before = std::make_unique<KeptItem>(picturesOf(bench_).items(index));
    // An edit that fails changes nothing, so it needs no step.
    change();
    auto after = std::make_unique<KeptItem>(picturesOf(bench_).items(index));
    push(new ItemStep(*this, text, index, std::move(before), std::move(after)));
}

int EditHistory::addPicture(const QString& text, const std::function<int()>& change) {
    const int count = picturesOf(bench_).count();
    const int index = change();
    if (picturesOf(bench_).count() == count)
        return index; // nothing added: the dialog was cancelled
    push(new AddRemoveStep(*this, text, index, true,
                           std::make_unique<KeptItem>(picturesOf(bench_).items(index))));
    return index;
}

void EditHistory::removePicture(const QString& text, int index,
                                const std::function<void()>& change) {
    auto kept = std::make_unique<KeptItem>(picturesOf(bench_).items(index));
    change();
    push(new AddRemoveStep(*this, text, index, false, std::move(kept)));
}

void EditHistory::movePicture(const QString& text, int from, int to,
                              const std::function<void()>& change) {
    change();
    push(new MoveStep(*this, text, from, to));
}

void EditHistory::changeAllPictures(const QString& text, const std::function<void()>& change) {
    PictureCollection& pictures = picturesOf(bench_);
    std::vector<std::unique_ptr<KeptItem>> before;
    std::vector<const Graphic*> held;
    before.reserve(std::size_t(pictures.count()));
    for (int i = 0; i < pictures.count(); ++i) {
        before.push_back(std::make_unique<KeptItem>(pictures.items(i)));
        held.push_back(pictures.items(i).picture().graphic());
    }
    // Whatever the command replaced before it stopped is a step of its own.
    const auto keepChanged = [&] {
        std::vector<AllPicturesStep::Changed> changed;
        for (int i = 0; i < pictures.count() && i < int(held.size()); ++i)
            if (pictures.items(i).picture().graphic() != held[std::size_t(i)])
                changed.push_back({i, std::move(before[std::size_t(i)]),
                                   std::make_unique<KeptItem>(pictures.items(i))});
        if (!changed.empty())
            push(new AllPicturesStep(*this, text, -1, std::move(changed)));
    };
    try {
        change();
    } catch (...) {
        keepChanged();
        throw;
    }
    keepChanged();
}

void EditHistory::replaceList(const QString& text,
                              const std::function<Workbench::HeldList()>& change) {
    // A change that fails replaces nothing.
    push(new ListStep(*this, text, change()));
}

void EditHistory::fileLoaded() {
    stack_->clear();
    bench_.setChanged(false);
}

void EditHistory::fileSaved() {
    stack_->setClean();
    bench_.setChanged(false);
}

} // namespace pixmend
