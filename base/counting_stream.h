// A stream that measures what a writer writes without keeping it.
#pragma once

#include "base/stream.h"

namespace pixmend {

// Keeps no bytes, only how far they reach: writing through it gives the
// length of exactly what the writer would write anywhere else. Seeking back
// and overwriting, as writers do to fill in a size, adds nothing. Reading
// finds nothing.
class CountingStream : public Stream {
  public:
    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t count) override;
    std::int64_t seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t size() override { return end_; }

  private:
    std::int64_t position_ = 0;
    std::int64_t end_ = 0;
};

} // namespace pixmend
