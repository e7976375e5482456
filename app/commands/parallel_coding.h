// Compress's coding spread over every core. Worker threads code a window of
// pictures at once; the pictures are then taken into the list one by one, in
// order, on the thread that owns it, so the log lines and the saved bytes are
// exactly those of one core.
#pragma once

#include "base/bytes.h"
#include "dib/dib.h"

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace pixmend {

// What coding one plan gave: its codes, or the error it raised.
struct CodedRows {
    SharedBytes codes;
    std::exception_ptr error;
};

// The threads coding may use: one for each core the process may run on, or
// one in a build made with PIXMEND_ONE_CODING_THREAD.
unsigned codingThreads();

// Codes every plan that is set on up to threads threads, the calling one
// among them, and returns the results in the plans' order (empty where there
// is no plan). The plans' rows are only read; once they are coded, the pages
// of a mapped file they lie in go back to the system (releaseCodedSources).
std::vector<CodedRows> codeInParallel(const std::vector<std::optional<Dib::StraightCoding>>& plans,
                                      unsigned threads);

// Lets the system take back, in one request, the pages of a mapped file from
// the first to the last byte the plans read (rows or codes): they are read
// from the file again if anything touches them, so nothing is lost, and a
// window of pictures then holds little more than its codes. One request a
// window, since each stops every core the program runs on. Nothing happens
// unless that whole stretch lies in one mapped file.
void releaseCodedSources(const std::vector<std::optional<Dib::StraightCoding>>& plans);

// Compress's order of work over count pictures. planOf(i, everyEarlierPlanned)
// tells how picture i may be coded ahead of its turn (nothing: it may not);
// everyEarlierPlanned says whether each picture before it in its window was.
// The pictures that may are coded a window at a time on every core. Then
// take(i, plan, coded) takes each picture in order, on the calling thread:
// with its plan and codes when it was coded ahead, with null pointers when
// not.
void codeAheadInOrder(int count,
                      const std::function<std::optional<Dib::StraightCoding>(int, bool)>& planOf,
                      const std::function<void(int, const Dib::StraightCoding*, CodedRows*)>& take);

} // namespace pixmend
