#include "app/commands/picture_edits.h"

#include "app/commands/file_rules.h"
#include "app/commands/workbench.h"
#include "base/errors.h"

namespace pixmend {

namespace {

PictureItem& pictureAt(Workbench& bench, int index) {
    return bench.imageList().items().items(index);
}

} // namespace

std::string pictureNameFromFile(const std::string& fileName) {
    std::string name = extractFileName(fileName);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

void renamePicture(Workbench& bench, int index, const std::string& name) {
    pictureAt(bench, index).setName(bench.storedName(name));
    bench.markChanged();
    bench.relistNames();
}

void setPictureSetting(Workbench& bench, int index, PictureSetting setting,
                       const std::string& text) {
    setSetting(pictureAt(bench, index), setting,
               setting == PictureSetting::Name ? bench.storedName(text) : text);
    bench.markChanged();
    if (setting == PictureSetting::Name)
        bench.relistNames();
}

void setPictureExtraSetting(Workbench& bench, int index, std::string_view name,
                            const std::string& text) {
    setExtraSetting(pictureAt(bench, index), name, text);
    bench.markChanged();
}

int addPicture(Workbench& bench, const std::string& fileName) {
    // Named and read before the list grows, so a file that fails adds nothing.
    const std::string name = bench.storedName(pictureNameFromFile(fileName));
    Picture picture;
    picture.loadFromFile(fileName);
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
    return item.index();
}

void replacePicture(Workbench& bench, int index, const std::string& fileName) {
    // The holder keeps its image when the file fails.
    pictureAt(bench, index).picture().loadFromFile(fileName);
    bench.markChanged();
}

void removePicture(Workbench& bench, int index) {
    PictureCollection& pictures = bench.imageList().items();
    pictures.destroyItem(pictures.items(index));
    bench.markChanged();
    bench.relistNames();
}

void movePicture(Workbench& bench, int from, int to) {
    pictureAt(bench, from).setIndex(to);
    bench.markChanged();
    bench.relistNames();
}

void exportPicture(Workbench& bench, int index, const std::string& fileName) {
    const Picture& picture = pictureAt(bench, index).picture();
    if (picture.graphic() == nullptr)
        throw EInvalidGraphicOperation("The picture holds no image to export");
    picture.saveToFile(fileName);
}

} // namespace pixmend
