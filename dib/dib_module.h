// The DIB module's clean-up at the end of the process.
#pragma once

namespace pixmend {

// Releases the shared empty image and the palettes.
void stopDibModule();

} // namespace pixmend
