// Process-wide settings both programs apply when they start, and the way they
// end once everything is written.
#pragma once

namespace pixmend {

// Heap settings for a program that allocates and frees blocks of many
// megabytes (whole files, pixel stores): blocks up to 32 MiB come from the
// heap instead of fresh mappings whose pages must be faulted in again, and
// freed memory stays with the process instead of being handed back page by
// page after every large free.
void tuneHeapForLargeBlocks();

// Flushes standard output and error and ends the process with status,
// leaving the heap to the operating system instead of freeing a large image
// list piece by piece. Builds with a leak checker return status instead, so
// the caller ends normally and every allocation is still checked.
int exitLeavingHeap(int status);

} // namespace pixmend
