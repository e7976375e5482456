// What every fuzz target shares: the modules started once, streams over the
// input, and the check whose failure is a finding.
#pragma once

#include "app/commands/modules.h"
#include "base/bytes.h"
#include "base/pixel_budget.h"
#include "base/stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace pixmend::fuzz {

// The modules live for the whole run, as in the program, and are never
// stopped: libFuzzer ends the process with exit(), after the module's own
// statics may already be gone.
inline void startModules() {
    static const ModuleLifetime* const modules = new ModuleLifetime;
    (void)modules;
}

// Each input is one command with a smaller pixel budget than the program's:
// every path is still reached, and runs stay fast.
inline constexpr std::uint64_t kFuzzPixelBudget = std::uint64_t{4} << 20;

inline SharedBytes bytesOf(const std::uint8_t* data, std::size_t size) {
    return SharedBytes(std::vector<std::uint8_t>(data, data + size));
}

inline SharedBytes bytesOf(const std::vector<std::uint8_t>& bytes) {
    return SharedBytes(bytes);
}

// A property that must hold whatever the input: its failure aborts, which
// libFuzzer reports as a crash with the input that caused it.
#define PIXMEND_FUZZ_CHECK(condition)                                                              \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__,          \
                         __LINE__);                                                                \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

} // namespace pixmend::fuzz
