// An unpacked folder (pictures.json and the files it names, see
// folder_archive.h) through the path pack takes. Whatever packs is saved and
// loaded again: pack never makes a file that load refuses.
#include "app/commands/unpacked_folder.h"
#include "base/errors.h"
#include "dib/picture_kinds.h"
#include "folder_archive.h"
#include "fuzz_support.h"

#include <cstdio>

using namespace pixmend;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::startModules();
    const PixelBudgetScope budget(fuzz::kFuzzPixelBudget);
    const fuzz::FolderArchive folder = fuzz::folderOf(data, size);
    PackedList packed;
    try {
        packed = packListFrom(folder.list, [&folder](const std::string& name) {
            const auto found = folder.files.find(name);
            if (found == folder.files.end())
                throw EFOpenError("Cannot open file " + name);
            return fuzz::bytesOf(found->second);
        });
    } catch (const Exception&) {
        return 0;
    }
    MemoryStream out;
    packed.list->items().saveToStream(out);
    ImageList again;
    try {
        BytesStream in(SharedBytes(out.takeBytes()));
        again.items().loadFromStream(in, pictureKinds());
    } catch (const Exception& error) {
        std::fprintf(stderr, "the packed list does not load: %s\n", error.what());
        PIXMEND_FUZZ_CHECK(false);
    }
    PIXMEND_FUZZ_CHECK(again.items().count() == packed.list->items().count());
    return 0;
}
