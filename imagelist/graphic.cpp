/*
 * Base behaviour that every graphic kind shares. Kind records form a parent chain walked by
 * identity, and the payload is filed as the binary property "Data" through readData and writeData.
 * Every state change goes through changed(), which sets the modified flag before the listener
 * runs, and equality reuses the payload writer instead of comparing fields.
 */
#include "imagelist/graphic.h"

#include "base/errors.h"
#include "base/safe_file.h"
#include "base/stream.h"
#include "base/text.h"
#include "imagelist/filer.h"

#include <algorithm>

namespace pixmend {

// Walks from this record up through parent, so a kind counts as inheriting from itself; records
// are compared by address, never by name.
bool GraphicKind::inheritsFrom(const GraphicKind& other) const {
    for (const GraphicKind* k = this; k != nullptr; k = k->parent)
        if (k == &other)
            return true;
    return false;
}

const GraphicKind& Graphic::staticKind() {
    // The root record has no parent and no constructor, so it ends every chain and cannot be
    // instantiated.
    static const GraphicKind record{"TGraphic", nullptr, nullptr};
    return record;
}

void Graphic::defineProperties(Filer& filer) {
    filer.defineBinaryProperty(
        "Data", [this](Stream& stream) { readData(stream); },
        [this](Stream& stream) { writeData(stream); }, !isEmpty());
}

void Graphic::changed() {
    modified_ = true;
    if (onChange)
        onChange(*this);
}

bool Graphic::equals(const Graphic* other) const {
    const bool selfEmpty = isEmpty();
    const bool otherEmpty = other == nullptr || other->isEmpty();
    if (selfEmpty || otherEmpty)
        return selfEmpty && otherEmpty;
    // Different kinds are unequal even when their payloads match byte for byte; otherwise both
    // payloads are written to memory and compared.
    if (&kind() != &other->kind())
        return false;
    MemoryStream mine, theirs;
    writeData(mine);
    other->writeData(theirs);
    return mine.bytes() == theirs.bytes();
}

void Graphic::setTransparent(bool value) {
    if (value != transparent_) {
        transparent_ = value;
        changed();
    }
}

void Graphic::loadFromFile(const std::string& fileName) {
    FileStream file(fileName, FileStream::Mode::OpenRead);
    loadFromStream(file);
}

// Written as a save is: a failed or interrupted write leaves the previous
// file, or none.
void Graphic::saveToFile(const std::string& fileName) const {
    replaceFile(fileName, [this](Stream& stream) { saveToStream(stream); });
}

} // namespace pixmend
