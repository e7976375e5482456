#include "app/commands/workbench.h"

#include "dib/bmp_file.h"
#include "dib/dib.h"
#include "dib/picture_kinds.h"
#include "dib/png_file.h"
#include "imagelist/bitmap.h"
#include "imagelist/unknown_graphic.h"

#include "app/commands/dump_set.h"
#include "app/commands/input_files.h"
#include "app/commands/installed_documents.h"
#include "app/commands/load_advice.h"
#include "app/commands/parallel_coding.h"
#include "app/commands/unpacked_folder.h"
#include "base/counting_stream.h"
#include "base/errors.h"
#include "base/format.h"
#include "base/pixel_budget.h"
#include "base/platform.h"
#include "base/safe_file.h"
#include "base/safe_file_set.h"
#include "base/stream.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace pixmend {

namespace {

// Refuses, from its first bytes, a file that is no image list, before it is
// read whole: a large picture or archive opened by mistake is not read in
// vain. A file that cannot be opened or read here is left to the whole read,
// which tells why; so is a file that is not a regular one (a pipe), whose
// first bytes would be taken from the read.
void refuseForeignFile(const std::string& fileName) {
    const std::optional<std::string> head =
        platform::readFileStart(fileName, PictureCollection::kListHeadSize);
    if (head && !PictureCollection::canBeginList(
                    reinterpret_cast<const std::uint8_t*>(head->data()), head->size()))
        throw EInvalidImage(kInvalidStreamFormat);
}

std::string decimal(std::int64_t value) {
    return std::to_string(value);
}

struct PictureShape {
    int bitCount = 0; // 0 when the kind does not say
    int width = 0;
    int height = 0;
};

std::optional<PictureShape> shapeOf(const Picture& picture) {
    const Graphic* graphic = picture.graphic();
    if (graphic == nullptr || graphic->isEmpty())
        return std::nullopt;
    return PictureShape{pictureBitCount(picture), graphic->width(), graphic->height()};
}

// The line unDump adds when a file's depth or size differs from the picture
// it replaced; empty when nothing changed.
std::string changeWarning(const std::string& fileName, const PictureShape& was,
                          const PictureShape& is) {
    const bool depthChanged = was.bitCount != 0 && is.bitCount != 0 && was.bitCount != is.bitCount;
    const bool sizeChanged = was.width != is.width || was.height != is.height;
    if (!depthChanged && !sizeChanged)
        return {};
    auto describe = [&](const PictureShape& shape) {
        std::string text;
        if (depthChanged)
            text = decimal(shape.bitCount) + "-bit";
        if (depthChanged && sizeChanged)
            text += ", ";
        if (sizeChanged)
            text += decimal(shape.width) + "x" + decimal(shape.height);
        return text;
    };
    return "Warning: " + extractFileName(fileName) + " is " + describe(is) + "; the picture was " +
           describe(was);
}

// A colour value with red in its low byte; system colours have no fixed one.
std::optional<Rgb> plainColor(Color value) {
    if ((static_cast<std::uint32_t>(value) & 0xFF000000u) != 0)
        return std::nullopt;
    return Rgb{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
               static_cast<std::uint8_t>(value), 0};
}

const UnknownGraphic* unknownGraphic(const Picture& picture) {
    return dynamic_cast<const UnknownGraphic*>(picture.graphic());
}

// The dump file of a picture stored in a format of its own.
std::string ownFormatFileName(const std::string& baseName, int index, const EmbeddedImage& image) {
    return numberedFileName(baseName, index, "." + std::string(embeddedExtension(image.format)));
}

// The log line of a picture of unknown kind that Dump and unDump pass by.
std::string passedByLine(const std::string& baseName, int index, const UnknownGraphic& unknown) {
    return changeFileExt(baseName, numberSuffix(index)) + ": " + unknown.description();
}

// The colour a transparent item's PNG marks in tRNS.
std::optional<Rgb> pngTransparentColor(const PictureItem& item) {
    return item.settings().transparent ? plainColor(item.settings().transparentColor)
                                       : std::nullopt;
}

bool isEmpty(const Picture& picture) {
    return picture.graphic() == nullptr || picture.graphic()->isEmpty();
}

// The PNGs of pictures from to end (those PNG can show), encoded on every
// core; their pixels are taken here, on the thread that owns the list.
std::vector<PngJob> encodePngs(const PictureCollection& collection, int from, int end) {
    std::vector<PngJob> jobs(static_cast<std::size_t>(end - from));
    for (int i = from; i < end; ++i) {
        const PictureItem& item = collection.items(i);
        PngJob& job = jobs[static_cast<std::size_t>(i - from)];
        if (!pngCanShow(item.picture().graphic()))
            continue;
        try {
            job.pixels = pngPixelsOf(*item.picture().graphic());
            job.transparent = pngTransparentColor(item);
        } catch (...) {
            job.error = std::current_exception();
        }
    }
    encodePngs(jobs, codingThreads());
    return jobs;
}

// False only when nothing at all is there by that name; a file that cannot
// be opened for another reason is left to the load to report.
bool fileExists(const std::string& fileName) {
    int error = 0;
    const auto status = platform::fileStatus(fileName, false, &error);
    return (status && status->kind != platform::FileKind::Missing) || (!status && error != ENOENT);
}

std::string upperFirst(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string cancelledLine(int done, int total) {
    return "Cancelled after " + decimal(done) + " of " + decimal(total) + " pictures.";
}

} // namespace

// Tells the progress receiver about one command's work from start to end,
// however it ends.
class ProgressScope {
  public:
    ProgressScope(Workbench& workbench, const std::string& task, int total, bool cancellable)
        : progress_(*workbench.progress_) {
        progress_.started(task, total, cancellable);
    }
    ~ProgressScope() { progress_.finished(); }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

    void advanced(int done) { progress_.advanced(done); }
    // Stops the command with CommandCancelled when asked to.
    void stopWhenAsked() {
        if (progress_.cancelRequested())
            throw CommandCancelled();
    }

  private:
    Progress& progress_;
};

Workbench::Workbench(LogSink& sink)
    : sink_(sink), history_(std::make_unique<DocumentHistory>(*this)) {
    initialLines(LogKind::Stats,
                 {"Dumper 0.1.0 beta Initialized...", "",
                  "Use Dumper to extract all the images out of a DXG file by number ",
                  "for batch image processing.  Use unDumper to load the ",
                  "post-processed images back into the DXG keeping all Patterns ",
                  "and Transparency options."});
    initialLines(LogKind::UnStats,
                 {"unDumper 0.1.0 beta Initialized...", "",
                  "Use unDumper to load the post-processed images back into the ",
                  "DXG keeping all Pattern and Transparency options. Use Dumper ",
                  "to extract all the images out of a DXG file by number for batch ",
                  "image processing."});
    initialLines(LogKind::CompStats,
                 {"Compressor 0.1.0 beta Initialized...", "",
                  "Use Compressor to RLE compress 8-bit images inside a DXG.  This ",
                  "RLE compression is native to the DIB images of the image list and saves 20-40% "
                  "of a ",
                  "projects disk space depending on the amount of transparency in ",
                  "the individual images."});
}

void Workbench::load(const std::string& fileName, FileReading reading) {
    loadList(fileName, [&fileName, reading](ProgressScope& progress) {
        refuseForeignFile(fileName);
        // Read in pieces so that a large file's load can be stopped while
        // it is still being read.
        return readWholeFile(fileName, reading,
                             [&progress](std::size_t, std::size_t) { progress.stopWhenAsked(); });
    });
}

void Workbench::loadBytes(const std::string& fileName, SharedBytes bytes) {
    loadList(fileName, [&bytes](ProgressScope&) { return std::move(bytes); });
}

void Workbench::loadList(const std::string& fileName,
                         const std::function<SharedBytes(ProgressScope&)>& readFile) {
    // Named even when the load below fails.
    loadName_ = fileName;
    const PixelBudgetScope budget(fileName); // one for the whole command
    ProgressScope progress(*this, "Loading " + extractFileName(fileName), 0, true);
    // The file is read into a list of its own and taken only once read
    // whole: a file that fails to load, or a load stopped when asked, leaves
    // the pictures and the names as they were.
    // A stopped load says so in the log, and how far it had come.
    auto loaded = std::make_unique<ImageList>();
    int read = 0;
    std::int64_t fileSize = 0;
    loaded->items().setItemAddedObserver([&progress, &read](int count) {
        progress.stopWhenAsked();
        read = count;
        progress.advanced(count);
    });
    try {
        BytesStream stream(readFile(progress));
        fileSize = static_cast<std::int64_t>(stream.bytes().size());
        progress.stopWhenAsked();
        loaded->items().loadFromStream(stream, pictureKinds());
    } catch (const CommandCancelled&) {
        append(LogKind::Stats, "Cancelled after " + decimal(read) + " pictures.");
        throw;
    } catch (Exception& error) {
        // A file the system could open but that cannot be read as an image
        // list: say where in it, and what is wrong, in the user's terms.
        if (error.systemError() == 0 && error.advice().empty())
            error.setAdvice(fileName, loadAdvice(loaded->items(), error.message()));
        throw;
    }
    loaded->items().setItemAddedObserver(nullptr);
    std::vector<std::string> storedNames;
    storedNames.reserve(static_cast<std::size_t>(loaded->items().count()));
    for (int i = 0; i < loaded->items().count(); ++i)
        storedNames.push_back(loaded->items().items(i).name());
    detectedNameEncoding_ = detectCodePage(storedNames);
    if (nameEncodingChoice_ == kAutoCodePage)
        nameDecoder_.setCodePage(detectedNameEncoding_);
    imageList_ = std::move(loaded);
    names_.clear();
    sink_.namesCleared();
    formerColors_.clear();
    changed_ = false;
    documentFile_ = fileName;
    documentSize_ = fileSize;
    listNames();
    append(LogKind::Stats, "Filename: " + fileName);
    append(LogKind::Stats, "Images: " + decimal(pictures().count()));
    append(LogKind::Stats, "File size in bytes: " + decimal(fileSize));
    append(LogKind::Stats, "Default Save As... name: " + extractFileName(dumpNameOf(fileName)));
    history_->fileLoaded();
}

Workbench::~Workbench() = default;

void Workbench::listNames() {
    const PictureCollection& collection = pictures();
    for (int i = 0; i < collection.count(); ++i) {
        names_.push_back(collection.items(i).name());
        sink_.nameAdded(names_.back());
    }
}

void Workbench::chooseNameEncoding(const std::string& choice) {
    nameDecoder_.setCodePage(choice == kAutoCodePage ? detectedNameEncoding_ : choice);
    nameEncodingChoice_ = choice == kAutoCodePage ? choice : nameDecoder_.codePage();
}

void Workbench::relistNames() {
    names_.clear();
    sink_.namesCleared();
    listNames();
}

void Workbench::save(const std::string& fileName) {
    const PixelBudgetScope budget(documentFile_);
    ProgressScope progress(*this, "Saving " + extractFileName(fileName), 0, false);
    pictures().saveToFile(fileName);
    changed_ = false;
    history_->fileSaved();
    // Saved under a new name, the document is that file from now on: the
    // lines of unDump and Compress name it, and Dump offers its name.
    documentFile_ = fileName;
    loadName_ = fileName;
    // The file is saved whatever follows: a size the system cannot tell now
    // is counted when needed, as for a list that has no file.
    try {
        documentSize_ = measureFileSize(fileName);
    } catch (const Exception&) {
        documentSize_.reset();
    }
}

std::int64_t Workbench::documentSize() {
    if (documentSize_)
        return *documentSize_;
    // A list that has no file yet is as large as Save would write it.
    CountingStream counter;
    pictures().saveToStream(counter);
    return counter.size();
}

void Workbench::dump(const std::string& dumpName) {
    if (!isDumpFileName(dumpName))
        throw EInvalidGraphicOperation(upperFirst(dumpExtensionRefusal(dumpName)));
    const PixelBudgetScope budget(documentFile_);
    PictureCollection& collection = pictures();
    if (collection.count() == 0)
        return;
    // The folder is made when missing, as unpack makes its own.
    if (const std::string folder = extractFilePath(dumpName); !folder.empty()) {
        if (const int error = platform::makeFolders(folder); error != 0)
            throw EFCreateError("Cannot create file " + folder, folder, error);
    }
    // The files are written beside the previous set and switched in at the
    // end, so stopping between pictures leaves the previous set as it was.
    ProgressScope progress(*this, "Dumping", collection.count(), true);
    append(LogKind::Stats, "Dumping...");
    // A name ending in .png dumps every bitmap and DIB as PNG; the other
    // kinds go as they do to BMP names.
    const bool png = isPngFileName(dumpName);
    // PNGs are encoded a window of pictures at a time on every core, then
    // written in order, each before its log line, as one core would.
    const int window = png ? static_cast<int>(2 * codingThreads()) : 1;
    std::vector<PngJob> encoded;
    int encodedFrom = 0;
    const DumpSet set = dumpSetOf(dumpName);
    const auto inSet = [&set](const std::string& name) { return isDumpSetFile(name, set); };
    replaceFileSet(set.folder, set.prefix, inSet, [&](FileSetWriter& files) {
        for (int i = 0; i < collection.count(); ++i) {
            if (progress_->cancelRequested()) {
                append(LogKind::Stats, cancelledLine(i, collection.count()));
                throw CommandCancelled();
            }
            const Picture& picture = collection.items(i).picture();
            if (png && (pngCanShow(picture.graphic()) || isEmpty(picture))) {
                if (i >= encodedFrom + static_cast<int>(encoded.size())) {
                    encodedFrom = i;
                    encoded = encodePngs(collection, i, std::min(collection.count(), i + window));
                }
                PngJob& file = encoded[static_cast<std::size_t>(i - encodedFrom)];
                if (file.error)
                    std::rethrow_exception(file.error);
                // An empty picture writes no file but is still listed.
                const std::string fileName = numberedFileName(dumpName, i, ".png");
                if (!isEmpty(picture))
                    files.write(extractFileName(fileName), [&file](Stream& out) {
                        out.writeBuffer(file.bytes.data(), file.bytes.size());
                    });
                file = {};
                append(LogKind::Stats, fileName);
                progress.advanced(i + 1);
                continue;
            }
            if (const UnknownGraphic* unknown = unknownGraphic(picture)) {
                dumpUnknown(*unknown, dumpName, i, files);
                progress.advanced(i + 1);
                continue;
            }
            const std::string fileName = numberedFileName(dumpName, i);
            // A picture without a graphic writes no file; its line says so.
            if (picture.graphic() == nullptr) {
                append(LogKind::Stats, fileName + " (empty picture, no file written)");
                progress.advanced(i + 1);
                continue;
            }
            files.write(extractFileName(fileName),
                        [&picture](Stream& out) { picture.graphic()->saveToStream(out); });
            append(LogKind::Stats, fileName);
            progress.advanced(i + 1);
        }
    });
    append(LogKind::Stats, "Complete...");
    append(LogKind::Stats, "Remember TO SAVE!!!");
}

// A PNG, JPEG or GIF stored under a kind this program has no reader for is
// written as it is, in its own format; any other such picture writes nothing.
void Workbench::dumpUnknown(const UnknownGraphic& unknown, const std::string& dumpName, int index,
                            FileSetWriter& files) {
    const auto& image = unknown.embeddedImage();
    if (!image) {
        append(LogKind::Stats, passedByLine(dumpName, index, unknown));
        return;
    }
    const std::string fileName = ownFormatFileName(dumpName, index, *image);
    files.write(extractFileName(fileName), [&unknown](Stream& out) { unknown.saveToStream(out); });
    append(LogKind::Stats, fileName);
}

// Takes back what dumpUnknown wrote: a file of the same format replaces the
// stored image, in the stored layout; the same bytes leave the picture as it
// was.
void Workbench::undumpUnknown(PictureItem& item, const std::string& baseName, int index) {
    const UnknownGraphic& unknown = *unknownGraphic(item.picture());
    const auto& image = unknown.embeddedImage();
    if (!image) {
        append(LogKind::UnStats, passedByLine(baseName, index, unknown));
        return;
    }
    const std::string fileName = ownFormatFileName(baseName, index, *image);
    const SharedBytes bytes = readWholeFile(fileName);
    const auto read = recognizeImageFile({bytes.data(), bytes.size()});
    if (!read || read->format != image->format) {
        const std::string format(embeddedFormatName(image->format));
        EInvalidGraphic error(extractFileName(fileName) + " is not a " + format + " file");
        error.setAdvice(fileName, read ? "it holds a " +
                                             std::string(embeddedFormatName(read->format)) +
                                             " image where the picture's " + format + " image was"
                                       : "it is not a " + format +
                                             " file (its first bytes are not those of one)");
        throw error;
    }
    const std::optional<PictureShape> was = shapeOf(item.picture());
    if (!(bytes == unknown.embeddedBytes()))
        item.picture().setGraphic(unknown.withEmbeddedBytes(bytes).get());
    append(LogKind::UnStats, fileName);
    const std::optional<PictureShape> is = shapeOf(item.picture());
    if (was && is) {
        const std::string warning = changeWarning(fileName, *was, *is);
        if (!warning.empty())
            append(LogKind::UnStats, warning);
    }
}

void Workbench::undump(const std::string& pickedName) {
    history_->changeAllPictures("unDump", [&] { undumpPictures(pickedName); });
}

void Workbench::undumpPictures(const std::string& pickedName) {
    const PixelBudgetScope budget(documentFile_);
    PictureCollection& collection = pictures();
    if (collection.count() == 0)
        return;
    ProgressScope progress(*this, "unDumping", collection.count(), false);
    append(LogKind::UnStats, "unDumping...");
    const std::string baseName = undumpBaseName(pickedName);
    // Read under the set's lock, after a switch a killed Dump left is
    // completed: never half of one set and half of another.
    const DumpSet set = dumpSetOf(baseName);
    const FileSetLock lock(set.folder, set.prefix);
    // A numbered set of PNGs stands for the pictures Dump writes as PNG.
    const bool png = isPngFileName(pickedName);
    for (int i = 0; i < collection.count(); ++i) {
        // Set before the picture changes, so a failure part-way still asks
        // to save what did change.
        changed_ = true;
        const Picture& picture = collection.items(i).picture();
        const std::string pngName = numberedFileName(baseName, i, ".png");
        // A picture of a set dumped as BMP is still read from its BMP.
        if (png && (pngCanShow(picture.graphic()) || isEmpty(picture)) &&
            (fileExists(pngName) || !fileExists(numberedFileName(baseName, i))))
            replacePicture(collection.items(i), pngName, SetFileKind::Png);
        else if (unknownGraphic(picture) != nullptr)
            undumpUnknown(collection.items(i), baseName, i);
        else
            replacePicture(collection.items(i), numberedFileName(baseName, i), SetFileKind::Bmp);
        progress.advanced(i + 1);
    }
    append(LogKind::UnStats, "Complete...");
    append(LogKind::UnStats, "Filename: " + loadName_);
    append(LogKind::UnStats, "Images: " + decimal(collection.count()));
    append(LogKind::UnStats, "File size in bytes: " + decimal(documentSize()));
    append(LogKind::UnStats, "Remember TO SAVE!!!");
}

// Reads one file of a numbered set into the picture. A file that holds
// exactly the picture's pixels and table leaves it as it is.
void Workbench::replacePicture(PictureItem& item, const std::string& fileName, SetFileKind kind) {
    Picture& picture = item.picture();
    // Dump writes no file for an empty picture, so its missing file means
    // the picture stays empty.
    if (isEmpty(picture) && !fileExists(fileName)) {
        append(LogKind::UnStats, fileName);
        return;
    }
    const std::optional<PictureShape> was = shapeOf(picture);
    std::optional<FormerColors> colors = pictureColors(picture);
    std::vector<std::string> warnings;
    const bool changed = readingInputFile(fileName, [&] {
        if (kind == SetFileKind::Png)
            return loadPngFile(picture, fileName, plainColor(item.settings().transparentColor),
                               &warnings);
        return loadBmpFile(picture, fileName, &warnings);
    });
    if (changed)
        formerColors_.try_emplace(item.id(), std::move(colors));
    append(LogKind::UnStats, fileName);
    for (const std::string& warning : warnings)
        append(LogKind::UnStats, warning);
    const std::optional<PictureShape> is = shapeOf(picture);
    if (was && is) {
        const std::string warning = changeWarning(fileName, *was, *is);
        if (!warning.empty())
            append(LogKind::UnStats, warning);
    }
}

void Workbench::compress(const CompressOptions& options) {
    history_->changeAllPictures("Compress", [&] { compressPictures(options); });
}

void Workbench::compressPictures(const CompressOptions& options) {
    const PixelBudgetScope budget(documentFile_);
    PictureCollection& collection = pictures();
    if (collection.count() == 0)
        return;
    ProgressScope progress(*this, "Compressing", collection.count(), false);
    append(LogKind::CompStats, "Compressing...");
    append(LogKind::CompStats, "Filename: " + loadName_);
    append(LogKind::CompStats, "Images: " + decimal(collection.count()));
    // As the document's file was when loaded or saved; a list that has none
    // is measured before any picture changes.
    const std::int64_t oldSize = documentSize();
    append(LogKind::CompStats, "Old file size in bytes: " + decimal(oldSize));
    // Pictures are coded ahead on every core, then taken in order, each
    // after its log line, as one core would.
    codeAheadInOrder(
        collection.count(),
        [&](int i, bool chargesInOrder) {
            return straightCodingPlan(collection.items(i).picture(), chargesInOrder, options);
        },
        [&](int i, const Dib::StraightCoding* plan, CodedRows* coded) {
            changed_ = true;
            if (plan != nullptr)
                takeCoded(collection.items(i), *plan, *coded);
            else
                compressPicture(collection.items(i), options);
            progress.advanced(i + 1);
        });
    // The size is that of exactly the bytes Save would write, counted
    // instead of written: nothing is created, so no folder needs to be
    // writable and nothing can be left behind.
    CountingStream counter;
    collection.saveToStream(counter);
    const std::int64_t newSize = counter.size();
    append(LogKind::CompStats, "Complete...");
    append(LogKind::CompStats, "Images: " + decimal(collection.count()));
    append(LogKind::CompStats, "Compressed file size in bytes: " + decimal(newSize) +
                                   " (originally " + decimal(oldSize) + ")");
    append(LogKind::CompStats, "Remember TO SAVE!!!");
}

// A bitmap read plain is coded straight from its rows, and an RLE source
// from its codes; both may be coded ahead of their turn. Other pictures are
// converted in their turn. Planning an RLE source charges the command's pixel
// budget, so it is planned ahead only when every picture before it in the
// window was (chargesInOrder): the charges then come in the pictures' order,
// as one at a time would make them.
std::optional<Dib::StraightCoding>
Workbench::straightCodingPlan(const Picture& picture, bool chargesInOrder,
                              const CompressOptions& options) const {
    const auto* bitmap = dynamic_cast<const Bitmap*>(picture.graphic());
    if (bitmap == nullptr ||
        (bitmap->image().rleCompression != bmp::Compression::None && !chargesInOrder) ||
        (options.convertTo8Bit && pictureBitCount(picture) > 8))
        return std::nullopt;
    try {
        return Dib::planStraightCoding(*bitmap);
    } catch (const std::exception&) {
        return std::nullopt; // its turn meets the same failure
    }
}

void Workbench::takeCoded(PictureItem& item, const Dib::StraightCoding& plan, CodedRows& coded) {
    append(LogKind::CompStats, "Compressing: " + item.name());
    if (coded.error)
        std::rethrow_exception(coded.error);
    Picture& picture = item.picture();
    Dib dib;
    dib.takeStraightCoded(*dynamic_cast<const Bitmap*>(picture.graphic()), plan,
                          std::move(coded.codes));
    picture.setGraphic(&dib);
}

void Workbench::compressPicture(PictureItem& item, const CompressOptions& options) {
    Picture& picture = item.picture();
    if (const UnknownGraphic* unknown = unknownGraphic(picture)) {
        append(LogKind::CompStats,
               "Compressing: " + item.name() + " (" + unknown->description() + ")");
        return;
    }
    // An item stored without picture data has nothing to compress; giving
    // it an empty DIB would add data its readers may not take.
    if (picture.graphic() == nullptr) {
        append(LogKind::CompStats, "Compressing: " + item.name() + " (no picture, kept as it is)");
        return;
    }
    Dib dib;
    append(LogKind::CompStats, "Compressing: " + item.name());
    if (options.convertTo8Bit && pictureBitCount(picture) > 8) {
        const auto former = formerColors_.find(item.id());
        reduceColors(picture, former != formerColors_.end() ? former->second : std::nullopt,
                     item.settings().transparent ? plainColor(item.settings().transparentColor)
                                                 : std::nullopt,
                     dib);
        dib.compress();
        picture.setGraphic(&dib);
        return;
    }
    // A DIB picture shares its image as it is, so compressing an already
    // compressed picture keeps it compressed instead of redrawing it at 24 bits.
    if (const auto* held = dynamic_cast<const Dib*>(picture.graphic())) {
        dib.assign(held);
    } else if (const auto* bitmap = dynamic_cast<const Bitmap*>(picture.graphic());
               bitmap != nullptr && dib.takeCompressedFromBitmap(*bitmap)) {
        picture.setGraphic(&dib);
        return;
    } else {
        dib.assign(&picture);
    }
    dib.compress();
    picture.setGraphic(&dib);
}

void Workbench::unpack(const std::string& folder) {
    const PixelBudgetScope budget(documentFile_);
    ProgressScope progress(*this, "Unpacking", 0, false);
    unpackList(pictures(), folder);
    append(LogKind::Stats, "Unpacked " + decimal(pictures().count()) + " pictures to " + folder);
}

void Workbench::pack(const std::string& folder) {
    // The list before Pack comes back whole with Undo.
    history_->replaceList("Pack", [&] { return packFolder(folder); });
}

Workbench::HeldList Workbench::packFolder(const std::string& folder) {
    const PixelBudgetScope budget(folder);
    ProgressScope progress(*this, "Packing " + extractFileName(folder), 0, false);
    PackedList packed = packList(folder);
    HeldList fresh;
    fresh.list = std::move(packed.list);
    for (auto& [index, colors] : packed.formerColors)
        fresh.formerColors.emplace(fresh.list->items().items(index).id(), std::move(colors));
    fresh.loadName = folder + "/" + kUnpackedListFile;
    HeldList replaced = exchangeList(std::move(fresh));
    changed_ = true;
    append(LogKind::Stats, "Packed " + decimal(pictures().count()) + " pictures from " + folder);
    for (const std::string& warning : packed.warnings)
        append(LogKind::Stats, warning);
    return replaced;
}

Workbench::HeldList Workbench::exchangeList(HeldList list) {
    HeldList replaced{std::move(imageList_), std::move(formerColors_), std::move(documentFile_),
                      documentSize_, std::move(loadName_)};
    imageList_ = std::move(list.list);
    formerColors_ = std::move(list.formerColors);
    documentFile_ = std::move(list.documentFile);
    documentSize_ = list.documentSize;
    loadName_ = std::move(list.loadName);
    relistNames();
    return replaced;
}

std::string Workbench::aboutText() {
    return "Pixmend \u00A9 2026 the Pixmend authors | " + std::string(kLicenseName) +
           " | documents in " + documentFolder();
}

void Workbench::append(LogKind kind, const std::string& line) {
    logs_[static_cast<std::size_t>(kind)].push_back(line);
    sink_.lineAppended(kind, line);
}

void Workbench::initialLines(LogKind kind, std::vector<std::string> lines) {
    logs_[static_cast<std::size_t>(kind)] = std::move(lines);
}

std::string errorBoxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

} // namespace pixmend
