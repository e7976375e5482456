// What a person's edit of an unpacked folder gave, checked as load will read
// the file a save writes of it: the list's frame, and each picture's name,
// settings and other programs' settings, are written without pixels and read
// back. Whatever load would refuse, or read back as something else, is
// refused before anything is saved. (The pixels come from this program's own
// readers, whose files read back by construction.)
#pragma once

#include "imagelist/picture_collection.h"

#include <string>

namespace pixmend {

// The header, root records, colour table and root settings of list, around
// its items as a save will write them: load must read every kept record
// where it was written, and the items from exactly the bytes written for
// them, so that neither depends on what the items hold. Fails with
// EInvalidGraphic "WHERE: ..." naming the key.
void checkFrameReadsBack(const PictureCollection& list, const std::string& where);

// The item's name, settings, other settings and the class name of a picture
// of a kind this program has no reader for, read from exactly the bytes
// written for the item. Fails with EInvalidGraphic "WHERE: ...".
void checkItemReadsBack(const PictureItem& item, const std::string& where);

} // namespace pixmend
