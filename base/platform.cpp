/*
 * Carries out the fault-injection seam: one process-wide set of per-kind call counters and a
 * single armed failure, all atomics. callFails counts each call of a kind and fires when the armed
 * kind's count reaches the armed nth. failCall and clearFailure reset every counter.
 * failCallFromEnvironment parses a KIND:N:ERRNO variable into a failCall.
 */
#include "base/platform.h"

#include <array>
#include <atomic>
#include <cstdlib>

namespace pixmend::platform {

namespace {

// The order must match the Call enumerators: a kind's value indexes this array, and callNamed
// casts the found index back.
constexpr std::array<const char*, kCallKinds> kCallNames = {
    "open", "read",   "write",       "sync", "close", "status", "rename",
    "link", "remove", "make-folder", "lock", "map",   "copy"};

// The counts and the armed failure. Atomics: calls come from several threads
// (pictures are coded in parallel), and the seam must not add a lock to them.
struct Seam {
    std::array<std::atomic<std::uint64_t>, kCallKinds> made{};
    std::atomic<unsigned> kind{kCallKinds}; // kCallKinds: nothing armed
    std::atomic<std::uint64_t> nth{0};
    std::atomic<int> error{0};
    std::atomic<bool> fired{false};
};

Seam& seam() {
    static Seam instance;
    return instance;
}

} // namespace

const char* callName(Call kind) {
    return kCallNames[static_cast<unsigned>(kind)];
}

std::optional<Call> callNamed(const std::string& name) {
    for (unsigned i = 0; i < kCallKinds; ++i)
        if (name == kCallNames[i])
            return static_cast<Call>(i);
    return std::nullopt;
}

void failCall(Call kind, std::uint64_t nth, int error) {
    Seam& s = seam();
    // Disarms first and arms last, so a racing call cannot match the new kind while the counts,
    // nth and error are still the old ones.
    s.kind.store(kCallKinds);
    for (auto& made : s.made)
        made.store(0);
    s.nth.store(nth);
    s.error.store(error);
    s.fired.store(false);
    s.kind.store(static_cast<unsigned>(kind));
}

void clearFailure() {
    Seam& s = seam();
    s.kind.store(kCallKinds);
    for (auto& made : s.made)
        made.store(0);
    s.fired.store(false);
}

std::uint64_t callsMade(Call kind) {
    return seam().made[static_cast<unsigned>(kind)].load();
}

bool failureFired() {
    return seam().fired.load();
}

bool callFails(Call kind, int* error) {
    Seam& s = seam();
    const auto index = static_cast<unsigned>(kind);
    // Every call is counted, armed or not; only the call that brings the count to exactly nth
    // fires, and later calls of that kind pass.
    const std::uint64_t count = s.made[index].fetch_add(1, std::memory_order_relaxed) + 1;
    if (s.kind.load(std::memory_order_relaxed) != index || count != s.nth.load())
        return false;
    s.fired.store(true);
    *error = s.error.load();
    return true;
}

void failCallFromEnvironment() {
    const char* value = std::getenv("PIXMEND_FAIL_CALL");
    if (value == nullptr)
        return;
    const std::string text(value);
    const auto first = text.find(':');
    // When first is npos, a search from npos finds nothing, so a value with no colon is rejected
    // like one with a single colon.
    const auto second = text.find(':', first == std::string::npos ? first : first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return;
    const std::optional<Call> kind = callNamed(text.substr(0, first));
    char* end = nullptr;
    const std::string nthText = text.substr(first + 1, second - first - 1);
    const std::string errorText = text.substr(second + 1);
    const unsigned long long nth = std::strtoull(nthText.c_str(), &end, 10);
    // Example: "write:3:28" arms the third write to fail with 28; an unknown kind, or a count that
    // is empty, not a number or zero, leaves nothing armed.
    if (!kind || nthText.empty() || *end != '\0' || nth == 0)
        return;
    const long error = std::strtol(errorText.c_str(), &end, 10);
    if (errorText.empty() || *end != '\0' || error <= 0)
        return;
    failCall(*kind, nth, static_cast<int>(error));
}

} // namespace pixmend::platform
