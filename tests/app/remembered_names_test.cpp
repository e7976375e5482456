// The names the file commands offer next, as the window's dialogs and
// pixmend-cli's "-" use them.
#include "app/commands/remembered_names.h"

#include <gtest/gtest.h>

namespace pixmend {
namespace {

TEST(RememberedNames, EachCommandOffersItsLastNameAndDumpTheLoadedFilesName) {
    RememberedNames names;
    for (auto command :
         {FileCommand::Load, FileCommand::Save, FileCommand::Dump, FileCommand::Undump})
        EXPECT_EQ(names.offered(command), "");

    // A name given to Load is kept whether or not the load then succeeds;
    // only a load that succeeded makes Dump offer the file's name.
    names.given(FileCommand::Load, "/files/broken.dxg");
    EXPECT_EQ(names.offered(FileCommand::Load), "/files/broken.dxg");
    EXPECT_EQ(names.offered(FileCommand::Dump), "");
    names.loaded("/files/ships.dxg");
    EXPECT_EQ(names.offered(FileCommand::Dump), "/files/ships.bmp");

    // The name chosen for a Dump is offered by the next one, until a load.
    names.given(FileCommand::Dump, "/edits/ships.bmp");
    names.given(FileCommand::Save, "/files/copy.dxg");
    names.given(FileCommand::Undump, "/edits/ships.0003.bmp");
    EXPECT_EQ(names.offered(FileCommand::Dump), "/edits/ships.bmp");
    EXPECT_EQ(names.offered(FileCommand::Save), "/files/copy.dxg");
    EXPECT_EQ(names.offered(FileCommand::Undump), "/edits/ships.0003.bmp");
    names.loaded("/other/names");
    EXPECT_EQ(names.offered(FileCommand::Dump), "/other/names.bmp");
    EXPECT_EQ(names.offered(FileCommand::Save), "/files/copy.dxg");
}

} // namespace
} // namespace pixmend
