#include "app/commands/picture_edits.h"

#include "app/commands/document_history.h"
#include "app/commands/file_rules.h"
#include "app/commands/input_files.h"
#include "app/commands/workbench.h"
#include "base/errors.h"
#include "dib/bmp_file.h"
#include "dib/picture_kinds.h"
#include "dib/png_file.h"

namespace pixmend {

namespace {

PictureItem& pictureAt(Workbench& bench, int index) {
    return bench.imageList().items().items(index);
}

// A stored colour as a table entry; none for system colours.
std::optional<Rgb> plainRgb(Color value) {
    if ((static_cast<std::uint32_t>(value) & 0xFF000000u) != 0)
        return std::nullopt;
    return Rgb{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
               static_cast<std::uint8_t>(value), 0};
}

// Reads a picture file by its extension; a PNG's pixels of alpha 0 take
// transparentColor. A refusal names the file; the warnings about what the
// reading changed go to warnings.
void loadPictureFile(Picture& picture, const std::string& fileName, Color transparentColor,
                     std::vector<std::string>& warnings) {
    readingInputFile(fileName, [&] {
        if (isPngFileName(fileName)) {
            loadPngFile(picture, fileName, plainRgb(transparentColor), &warnings);
            return;
        }
        picture.loadFromFile(fileName, pictureKinds());
        if (picture.graphic() != nullptr)
            for (std::string& line : bmpWarnings(fileName, *picture.graphic()))
                warnings.push_back(std::move(line));
    });
}

// The warnings of a picture file read, in the unDumper's log, where unDump
// writes its own.
void logWarnings(Workbench& bench, const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings)
        bench.appendLine(LogKind::UnStats, warning);
}

} // namespace

std::string pictureNameFromFile(const std::string& fileName) {
    std::string name = extractFileName(fileName);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

// Every edit below is one step of the document's history, named as the
// window's Undo menu shows it.

void renamePicture(Workbench& bench, int index, const std::string& name) {
    bench.history().changePicture("Rename", index, [&] {
        pictureAt(bench, index).setName(bench.storedName(name));
        bench.markChanged();
        bench.relistNames();
    });
}

void setPictureSetting(Workbench& bench, int index, PictureSetting setting,
                       const std::string& text) {
    const std::string step = setting == PictureSetting::Name
                                 ? std::string("Rename")
                                 : "Set " + std::string(settingName(setting));
    bench.history().changePicture(step, index, [&] {
        setSetting(pictureAt(bench, index), setting,
                   setting == PictureSetting::Name ? bench.storedName(text) : text);
        bench.markChanged();
        if (setting == PictureSetting::Name)
            bench.relistNames();
    });
}

void setPictureExtraSetting(Workbench& bench, int index, std::string_view name,
                            const std::string& text) {
    const std::string step = "Set " + bench.nameDecoder().text(std::string(name));
    bench.history().changePicture(step, index, [&] {
        PictureItem& item = pictureAt(bench, index);
        // A text is stored in the list's code page, as names are.
        const ExtraProperty* extra = findExtraProperty(item.extras(), name);
        const bool isText = extra != nullptr && extra->value.kind == ExtraValue::Kind::Text;
        setExtraSetting(item, name, isText ? bench.storedName(text) : text);
        bench.markChanged();
    });
}

namespace {

int addPictureFile(Workbench& bench, const std::string& fileName) {
    // Named and read before the list grows, so a file that fails adds nothing.
    const std::string name = bench.storedName(pictureNameFromFile(fileName));
    Picture picture;
    std::vector<std::string> warnings;
    // A new item's transparent colour is black (0).
    loadPictureFile(picture, fileName, Color{0}, warnings);
    PictureCollection& pictures = bench.imageList().items();
    PictureItem& item = pictures.addItem();
    try {
        item.setPicture(&picture);
    } catch (...) {
        pictures.destroyItem(item);
        throw;
    }
    item.setName(name);
    bench.markChanged();
    bench.relistNames();
    logWarnings(bench, warnings);
    return item.index();
}

} // namespace

int addPicture(Workbench& bench, const std::string& fileName) {
    return bench.history().addPicture("Add picture",
                                      [&] { return addPictureFile(bench, fileName); });
}

void replacePicture(Workbench& bench, int index, const std::string& fileName) {
    bench.history().changePicture("Replace picture", index, [&] {
        // The holder keeps its image when the file fails.
        PictureItem& item = pictureAt(bench, index);
        std::vector<std::string> warnings;
        loadPictureFile(item.picture(), fileName, item.settings().transparentColor, warnings);
        bench.markChanged();
        logWarnings(bench, warnings);
    });
}

void removePicture(Workbench& bench, int index) {
    bench.history().removePicture("Remove", index, [&] {
        PictureCollection& pictures = bench.imageList().items();
        pictures.destroyItem(pictures.items(index));
        bench.markChanged();
        bench.relistNames();
    });
}

void movePicture(Workbench& bench, int from, int to) {
    bench.history().movePicture(to < from ? "Move up" : "Move down", from, to, [&] {
        pictureAt(bench, from).setIndex(to);
        bench.markChanged();
        bench.relistNames();
    });
}

void exportPicture(Workbench& bench, int index, const std::string& fileName) {
    const PictureItem& item = pictureAt(bench, index);
    const Picture& picture = item.picture();
    if (picture.graphic() == nullptr)
        throw EInvalidGraphicOperation("The picture holds no image to export");
    if (!isPngFileName(fileName)) {
        picture.saveToFile(fileName);
        return;
    }
    if (!pngCanShow(picture.graphic()))
        throw EInvalidGraphicOperation("Only bitmap and DIB pictures can be written as PNG");
    savePngFile(*picture.graphic(), fileName,
                item.settings().transparent ? plainRgb(item.settings().transparentColor)
                                            : std::nullopt);
}

} // namespace pixmend
