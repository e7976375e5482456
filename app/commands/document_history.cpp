#include "app/commands/document_history.h"

#include "imagelist/picture.h"
#include "imagelist/picture_collection.h"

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

// What unDump and Compress change of an item: its image, sharing the data
// with the item it came from, and the record it was read from. Far lighter
// than a whole item, for a step that keeps one for every picture.
class KeptPicture {
  public:
    explicit KeptPicture(const PictureItem& item) : record_(item.storedRecord()) {
        picture_.setGraphic(item.picture().graphic());
    }
    KeptPicture(const KeptPicture&) = delete;
    KeptPicture& operator=(const KeptPicture&) = delete;

    void restoreTo(PictureItem& item) const {
        item.picture().setGraphic(picture_.graphic());
        // Last: the change above ends the record the item was read from.
        item.keepStoredRecord(record_);
    }

  private:
    Picture picture_;
    SharedBytes record_;
};

using Step = DocumentHistory::Step;

class ItemStep : public Step {
  public:
    ItemStep(const std::string& text, int row, std::unique_ptr<KeptItem> before,
             std::unique_ptr<KeptItem> after)
        : Step(text, row), before_(std::move(before)), after_(std::move(after)) {}

    void takeBack(HistoryTarget& document) override {
        before_->restoreTo(document.pictures().items(row()));
    }
    void makeAgain(HistoryTarget& document) override {
        after_->restoreTo(document.pictures().items(row()));
    }

  private:
    std::unique_ptr<KeptItem> before_;
    std::unique_ptr<KeptItem> after_;
};

class AddRemoveStep : public Step {
  public:
    AddRemoveStep(const std::string& text, int row, bool added, std::unique_ptr<KeptItem> item)
        : Step(text, row), added_(added), item_(std::move(item)) {}

    void takeBack(HistoryTarget& document) override {
        added_ ? remove(document) : insert(document);
    }
    void makeAgain(HistoryTarget& document) override {
        added_ ? insert(document) : remove(document);
    }
    // After an added picture is taken back, the one before it is shown.
    int undoRow() const override { return added_ ? row() - 1 : row(); }

  private:
    void insert(HistoryTarget& document) {
        PictureItem& item = document.pictures().addItem();
        item_->restoreTo(item);
        item.setIndex(row());
    }
    void remove(HistoryTarget& document) {
        PictureCollection& pictures = document.pictures();
        pictures.destroyItem(pictures.items(row()));
    }

    bool added_;
    std::unique_ptr<KeptItem> item_;
};

class MoveStep : public Step {
  public:
    MoveStep(const std::string& text, int from, int to) : Step(text, to), from_(from) {}

    void takeBack(HistoryTarget& document) override {
        document.pictures().items(row()).setIndex(from_);
    }
    void makeAgain(HistoryTarget& document) override {
        document.pictures().items(from_).setIndex(row());
    }
    int undoRow() const override { return from_; }

  private:
    int from_;
};

// Each changed picture as it was before, or after: each undo or redo puts the
// other one in, so a step holds one copy of what it changed, not two.
class AllPicturesStep : public Step {
  public:
    struct Changed {
        int index;
        std::unique_ptr<KeptPicture> other;
    };
    AllPicturesStep(const std::string& text, std::vector<Changed> changed)
        : Step(text, -1), changed_(std::move(changed)) {}

    void takeBack(HistoryTarget& document) override { exchange(document); }
    void makeAgain(HistoryTarget& document) override { exchange(document); }

  private:
    void exchange(HistoryTarget& document) {
        for (Changed& changed : changed_) {
            PictureItem& item = document.pictures().items(changed.index);
            auto shown = std::make_unique<KeptPicture>(item);
            changed.other->restoreTo(item);
            changed.other = std::move(shown);
        }
    }

    std::vector<Changed> changed_;
};

// The list held before and after: each undo or redo puts the other one in.
class ListStep : public Step {
  public:
    ListStep(const std::string& text, HeldList other) : Step(text, -1), other_(std::move(other)) {}

    void takeBack(HistoryTarget& document) override { exchange(document); }
    void makeAgain(HistoryTarget& document) override { exchange(document); }

  private:
    void exchange(HistoryTarget& document) { other_ = document.exchangeList(std::move(other_)); }

    HeldList other_;
};

} // namespace

DocumentHistory::DocumentHistory(HistoryTarget& document) : document_(document) {}

DocumentHistory::~DocumentHistory() = default;

void DocumentHistory::push(std::unique_ptr<Step> step) {
    if (!keeping_)
        return;
    // A step made after some were taken back ends the way back to them.
    steps_.resize(done_);
    if (cleanAt_ > static_cast<std::ptrdiff_t>(done_))
        cleanAt_ = -1;
    steps_.push_back(std::move(step));
    ++done_;
    showState();
}

void DocumentHistory::showState() {
    document_.setChanged(cleanAt_ != static_cast<std::ptrdiff_t>(done_));
}

void DocumentHistory::changePicture(const std::string& text, int index,
                                    const std::function<void()>& change) {
    auto before = std::make_unique<KeptItem>(document_.pictures().items(index));
    // An edit that fails changes nothing, so it needs no step.
    change();
    auto after = std::make_unique<KeptItem>(document_.pictures().items(index));
    push(std::make_unique<ItemStep>(text, index, std::move(before), std::move(after)));
}

int DocumentHistory::addPicture(const std::string& text, const std::function<int()>& change) {
    const int count = document_.pictures().count();
    const int index = change();
    if (document_.pictures().count() == count)
        return index; // nothing added: the choice was cancelled
    push(std::make_unique<AddRemoveStep>(
        text, index, true, std::make_unique<KeptItem>(document_.pictures().items(index))));
    return index;
}

void DocumentHistory::removePicture(const std::string& text, int index,
                                    const std::function<void()>& change) {
    auto kept = std::make_unique<KeptItem>(document_.pictures().items(index));
    change();
    push(std::make_unique<AddRemoveStep>(text, index, false, std::move(kept)));
}

void DocumentHistory::movePicture(const std::string& text, int from, int to,
                                  const std::function<void()>& change) {
    change();
    push(std::make_unique<MoveStep>(text, from, to));
}

void DocumentHistory::changeAllPictures(const std::string& text,
                                        const std::function<void()>& change) {
    if (!keeping_) {
        change();
        return;
    }
    PictureCollection& pictures = document_.pictures();
    std::vector<std::unique_ptr<KeptPicture>> before;
    std::vector<const Graphic*> held;
    before.reserve(std::size_t(pictures.count()));
    for (int i = 0; i < pictures.count(); ++i) {
        before.push_back(std::make_unique<KeptPicture>(pictures.items(i)));
        held.push_back(pictures.items(i).picture().graphic());
    }
    // Whatever the command replaced before it stopped is a step of its own.
    const auto keepChanged = [&] {
        std::vector<AllPicturesStep::Changed> changed;
        for (int i = 0; i < pictures.count() && i < int(held.size()); ++i)
            if (pictures.items(i).picture().graphic() != held[std::size_t(i)])
                changed.push_back({i, std::move(before[std::size_t(i)])});
        if (!changed.empty())
            push(std::make_unique<AllPicturesStep>(text, std::move(changed)));
    };
    try {
        change();
    } catch (...) {
        keepChanged();
        throw;
    }
    keepChanged();
}

void DocumentHistory::replaceList(const std::string& text,
                                  const std::function<HeldList()>& change) {
    // A change that fails replaces nothing.
    push(std::make_unique<ListStep>(text, change()));
}

int DocumentHistory::undo() {
    if (!canUndo())
        return -1;
    Step& step = *steps_[--done_];
    step.takeBack(document_);
    document_.relistNames();
    showState();
    return step.undoRow();
}

int DocumentHistory::redo() {
    if (!canRedo())
        return -1;
    Step& step = *steps_[done_++];
    step.makeAgain(document_);
    document_.relistNames();
    showState();
    return step.row();
}

void DocumentHistory::fileLoaded() {
    steps_.clear();
    done_ = 0;
    cleanAt_ = 0;
    ++generation_;
    showState();
}

void DocumentHistory::fileSaved() {
    cleanAt_ = static_cast<std::ptrdiff_t>(done_);
    showState();
}

} // namespace pixmend
