/*
 * Stops the DIB module whenever a ModuleLifetime object is destroyed.
 */
#include "app/commands/modules.h"

#include "dib/dib_module.h"

namespace pixmend {

ModuleLifetime::~ModuleLifetime() {
    stopDibModule();
}

} // namespace pixmend
