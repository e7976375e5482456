// The document: everything that lives from one command to the next, and the
// commands. The window, the command-line companion and the tests drive this
// same code: they name the files, and receive the log lines and the progress
// through two small interfaces. Nothing here asks anybody anything.
#pragma once

#include "app/commands/color_reduction.h"
#include "app/commands/document_history.h"
#include "app/commands/file_rules.h"
#include "app/commands/parallel_coding.h"
#include "base/name_text.h"
#include "base/stream.h"
#include "imagelist/picture_collection.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pixmend {

// The three logs: stats (Dumper), unStats (unDumper), compstats (Compressor).
enum class LogKind { Stats, UnStats, CompStats };

class UnknownGraphic;
class ProgressScope;
class FileSetWriter;

// Told how a command's work on its files goes, so that a caller can
// show progress and ask it to stop. Every call comes from the thread running
// the command.
class Progress {
  public:
    virtual ~Progress() = default;
    // The work begins: total pictures, 0 while not known. cancellable tells
    // whether stopping now would leave a sound state.
    virtual void started(const std::string& /*task*/, int /*total*/, bool /*cancellable*/) {}
    virtual void advanced(int /*done*/) {}
    virtual void finished() {}
    // True once the caller asked the command to stop; read only where
    // stopping is sound.
    virtual bool cancelRequested() { return false; }
};

// Thrown by a command that stopped because it was asked to; what it did so far
// is described at the command. Not an error: nothing is shown for it.
class CommandCancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "Cancelled"; }
};

class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void lineAppended(LogKind log, const std::string& line) = 0;
    virtual void namesCleared() {}
    virtual void nameAdded(const std::string&) {}
};

// What Compress is asked to do besides compressing.
struct CompressOptions {
    // "Convert to 8-bit before compress": every picture deeper than 8 bits
    // first goes back to the colour table it had when loaded, or to one
    // chosen for its colours when it never had one.
    bool convertTo8Bit = false;
};

class Workbench : public HistoryTarget {
  public:
    explicit Workbench(LogSink& sink);
    ~Workbench();
    Workbench(const Workbench&) = delete;
    Workbench& operator=(const Workbench&) = delete;

    // The commands take absolute paths. Each throws what stopped it.
    // Load. reading: how the file's bytes are taken (base/stream.h): mapped
    // for a command that ends soon, mapped under a lease or copied for a
    // face the user keeps open.
    void load(const std::string& fileName, FileReading reading = FileReading::Copy);
    // Load of the bytes of fileName that the caller has read itself (the
    // browser page reads the user's file its own way): the same command, the
    // log and messages naming fileName.
    void loadBytes(const std::string& fileName, SharedBytes bytes);
    void save(const std::string& fileName); // Save
    // Writes the pictures to the numbered files of dumpName (ships.bmp gives
    // ships.0000.bmp ...; ships.png gives PNGs). Does nothing when there are
    // no pictures. The set changes as a whole (see replaceFileSet): numbered
    // files of the name that the new set lacks go, and a failed or stopped
    // dump leaves the previous set as it was.
    void dump(const std::string& dumpName); // Dump
    // Reads them back from the numbered files that pickedName is one of,
    // under the set's lock. Does nothing when there are no pictures.
    void undump(const std::string& pickedName); // unDump
    // Does nothing when there are no pictures.
    void compress(const CompressOptions& options = {}); // Compress
    // Writes the pictures into folder as pictures.json and one file each
    // (see unpacked_folder.h).
    void unpack(const std::string& folder);
    using HeldList = pixmend::HeldList;
    // Builds the list from such a folder, replacing the one held as Load
    // does; it counts as changed, with no document file until saved, and
    // Undo gives back the list it replaced.
    void pack(const std::string& folder);
    // Holds list in place of the one held, which it answers, and lists the
    // names again. Whether the document counts as changed stays as it was.
    HeldList exchangeList(HeldList list) override;
    // The copyright line: authors, licence and where the documents are.
    static std::string aboutText();

    // Progress of the long commands goes here; nowhere until set.
    void setProgress(Progress& progress) { progress_ = &progress; }

    // Every change to the pictures, as steps Undo takes back. Load starts
    // it again; unDump, Compress and Pack keep their steps here, and so do
    // the edits run through it.
    DocumentHistory& history() { return *history_; }

    // True after a command or edit changed the pictures since they were last
    // loaded or saved.
    bool changed() const { return changed_; }
    void markChanged() { changed_ = true; }
    // Set by whoever knows better, as an undo that returns to the saved state.
    void setChanged(bool changed) override { changed_ = changed; }
    // The DXG file last loaded or saved; empty before the first.
    const std::string& documentFile() const { return documentFile_; }
    // The file last given to Load, even one that failed to load, or last
    // saved: the file unDump's and Compress's lines name. Empty before the
    // first.
    const std::string& loadName() const { return loadName_; }

    ImageList& imageList() { return *imageList_; }
    const std::vector<std::string>& log(LogKind kind) const {
        return logs_[static_cast<std::size_t>(kind)];
    }
    const std::vector<std::string>& names() const { return names_; }
    // Lists the names again after the image list was edited.
    void relistNames() override;
    // A line of an edit's own, such as a warning about a picture file it read.
    void appendLine(LogKind kind, const std::string& line) { append(kind, line); }

    // How the pictures' names read as text, and how text is stored as a
    // name: in the code page chosen, or, while the choice is "auto", in the
    // one found from the names of the file last loaded.
    const NameDecoder& nameDecoder() const { return nameDecoder_; }
    // "auto" or any code page iconv knows; an unknown one fails with
    // std::invalid_argument and keeps the choice.
    void chooseNameEncoding(const std::string& choice);
    const std::string& nameEncodingChoice() const { return nameEncodingChoice_; }
    // The code page "auto" found for the pictures last loaded.
    const std::string& detectedNameEncoding() const { return detectedNameEncoding_; }
    // The bytes that store UTF-8 text as a name in the list's code page; a
    // character it cannot hold fails with EConvertError.
    std::string storedName(std::string_view text) const { return nameDecoder_.stored(text); }

  private:
    void append(LogKind kind, const std::string& line);
    void initialLines(LogKind kind, std::vector<std::string> lines);
    PictureCollection& pictures() override { return imageList_->items(); }
    void listNames();
    // Load, with the file's bytes from readFile (which may stop when asked).
    void loadList(const std::string& fileName,
                  const std::function<SharedBytes(ProgressScope&)>& readFile);
    enum class SetFileKind { Bmp, Png };
    void replacePicture(PictureItem& item, const std::string& fileName, SetFileKind kind);
    void dumpUnknown(const UnknownGraphic& unknown, const std::string& dumpName, int index,
                     FileSetWriter& files);
    void undumpUnknown(PictureItem& item, const std::string& baseName, int index);
    void undumpPictures(const std::string& pickedName);
    void compressPictures(const CompressOptions& options);
    HeldList packFolder(const std::string& folder);
    void compressPicture(PictureItem& item, const CompressOptions& options);
    std::optional<Dib::StraightCoding> straightCodingPlan(const Picture& picture,
                                                          bool chargesInOrder,
                                                          const CompressOptions& options) const;
    void takeCoded(PictureItem& item, const Dib::StraightCoding& plan, CodedRows& coded);
    // The size of the document's file as loaded or last saved, taken then,
    // so that a file moved or renamed since changes nothing; for a list with
    // no file, the size Save would write.
    std::int64_t documentSize();
    friend class ProgressScope;

    LogSink& sink_;
    std::unique_ptr<ImageList> imageList_ = std::make_unique<ImageList>();
    std::array<std::vector<std::string>, 3> logs_;
    std::vector<std::string> names_;
    // The colours each picture had when the file was loaded, by item id, set
    // when unDump first replaces the picture (none: it had no colour table).
    std::map<int, std::optional<FormerColors>> formerColors_;
    Progress silentProgress_;
    Progress* progress_ = &silentProgress_;
    bool changed_ = false;
    std::string documentFile_;
    std::optional<std::int64_t> documentSize_;
    std::string loadName_;
    NameDecoder nameDecoder_;
    std::string nameEncodingChoice_ = kAutoCodePage;
    std::string detectedNameEncoding_ = kDefaultCodePage;
    std::unique_ptr<DocumentHistory> history_;
};

// The text the error box shows: a full stop is added when the message's last
// character sorts after ".".
std::string errorBoxText(const std::string& message);

} // namespace pixmend
