/*
 * Turns a loaded DXG file's name into the name Dump offers next.
 */
#include "app/commands/remembered_names.h"

#include "app/commands/file_rules.h"

namespace pixmend {

void RememberedNames::loaded(const std::string& dxgFile) {
    given(FileCommand::Dump, dumpNameOf(dxgFile));
}

} // namespace pixmend
