// The DIB module's one-time set-up and clean-up.
#pragma once

namespace pixmend {

// Registers Dib for the extension "dib" and clipboard format 8.
void startDibModule();
// Unregisters Dib, then releases the shared empty image and the palettes.
void stopDibModule();

} // namespace pixmend
