#include "app/commands/parallel_coding.h"

#include "base/mapped_file.h"

#include <algorithm>
#include <atomic>
#include <sched.h>
#include <system_error>
#include <thread>

namespace pixmend {

unsigned codingThreads() {
    // The cores this process may run on, as nproc counts them.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<CodedRows> codeInParallel(const std::vector<std::optional<Dib::StraightCoding>>& plans,
                                      unsigned threads) {
    std::vector<CodedRows> results(plans.size());
    std::atomic<std::size_t> next{0};
    // Each thread takes the next plan not yet taken until none is left.
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < plans.size();) {
            if (!plans[i])
                continue;
            try {
                results[i].codes = Dib::codeRows(*plans[i]);
            } catch (...) {
                results[i].error = std::current_exception();
            }
        }
    };
    const auto planned = static_cast<std::size_t>(std::count_if(
        plans.begin(), plans.end(), [](const auto& plan) { return plan.has_value(); }));
    const std::size_t helpers = std::min<std::size_t>(threads, planned) - (planned > 0 ? 1 : 0);
    std::vector<std::jthread> workers;
    try {
        for (std::size_t t = 0; t < helpers; ++t)
            workers.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones started and this one do it all.
    }
    work();
    workers.clear(); // joined before the results are handed out
    releaseCodedSources(plans);
    return results;
}

void releaseCodedSources(const std::vector<std::optional<Dib::StraightCoding>>& plans) {
    const std::uint8_t* lowest = nullptr;
    const std::uint8_t* highest = nullptr;
    for (const auto& plan : plans) {
        if (!plan)
            continue;
        const bool fromCodes = plan->rows.bits == nullptr;
        const std::uint8_t* begin = fromCodes ? plan->sourceCodes.data() : plan->rows.bits;
        const std::size_t size = fromCodes
                                     ? plan->sourceCodes.size()
                                     : plan->stride * static_cast<std::size_t>(plan->rows.height);
        if (begin == nullptr || size == 0)
            continue;
        lowest = lowest == nullptr ? begin : std::min(lowest, begin);
        highest = std::max(highest, begin + size);
    }
    if (lowest != nullptr)
        releaseMappedPages(lowest, static_cast<std::size_t>(highest - lowest));
}

} // namespace pixmend
