// The DIB module's one-time set-up and clean-up.
#pragma once

namespace pixmend {

// Registers TDIB for the extension "dib" and clipboard format 8.
void startDibModule();
// Unregisters TDIB, then releases the shared empty image and the palettes.
void stopDibModule();

} // namespace pixmend
