#include "app/commands/parallel_coding.h"

#include "base/mapped_file.h"
#include "base/platform.h"
#include "base/rle_codec.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace pixmend {

namespace {

// Pictures are coded ahead at most this many bytes of pixels (or one
// picture a core) at a time, so the codes waiting for their turn, and the
// source pages a window reads before they go back, stay small beside the
// file.
constexpr std::uint64_t kCodingWindowBytes = 4u << 20;
// And at most this many pictures a core: each window starts its threads
// anew, which costs more than coding a small picture (100 pictures of 256²
// took 0.077 s in windows of 4 a core, 0.049 s in windows of 16, with the
// cores busy with other work).
constexpr std::size_t kCodingWindowPicturesPerCore = 16;

// An RLE source this large, coded alone, is coded on two threads: one
// decodes it a band of rows at a time while the other codes the bands
// decoded before (2048² photo as ImageMagick codes it: 9.4 -> 7.2 ms).
constexpr std::uint64_t kPipelinedPictureBytes = 1u << 20;

// How far the decoding may run ahead of the coding, in bands.
constexpr int kBandsAhead = 3;

SharedBytes recodeBesideDecoding(const Dib::StraightCoding& plan) {
    const DibView& rows = plan.rows;
    const SharedBytes& source = plan.sourceCodes;
    RleBandDecoder decoder(rows.bitCount, source.data(), source.size(), rows.width, rows.height);
    const std::size_t stride = decoder.stride();
    const int bandRows = decoder.bandRows();
    const int bands = (rows.height + bandRows - 1) / bandRows;
    const std::size_t bandBytes = stride * static_cast<std::size_t>(bandRows);
    const auto slots = std::make_unique_for_overwrite<std::uint8_t[]>(bandBytes * kBandsAhead);
    const auto slot = [&](int band) { return slots.get() + bandBytes * (band % kBandsAhead); };
    const auto rowsOf = [&](int band) { return std::min(bandRows, rows.height - band * bandRows); };

    std::mutex mutex;
    std::condition_variable changed;
    int decoded = 0;
    int coded = 0;
    bool stopped = false;
    std::exception_ptr error;
    const auto stop = [&] {
        const std::lock_guard lock(mutex);
        if (!error)
            error = std::current_exception();
        stopped = true;
        changed.notify_all();
    };
    // Waits until ready() or a failure on either side; false on a failure.
    const auto waitFor = [&](const auto& ready) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return ready() || stopped; });
        return !stopped;
    };
    const auto mark = [&](int& count, int value) {
        const std::lock_guard lock(mutex);
        count = value;
        changed.notify_all();
    };

    std::vector<std::uint8_t> codes;
    const auto code = [&] {
        try {
            codes.reserve(rleCodesReserve(rows.width, rows.height));
            for (int band = 0; band < bands; ++band) {
                if (!waitFor([&] { return decoded > band; }))
                    return;
                const std::vector<std::uint8_t> bandCodes =
                    encodeRle(rows.bitCount, slot(band), rows.width, rowsOf(band), stride);
                // Without the band's end of bitmap: the picture has one.
                codes.insert(codes.end(), bandCodes.begin(), bandCodes.end() - 2);
                mark(coded, band + 1);
            }
            codes.insert(codes.end(), {0, 1});
        } catch (...) {
            stop();
        }
    };
    const auto decode = [&] {
        PassedPagesRelease passed(source.data());
        try {
            for (int band = 0; band < bands; ++band) {
                if (!waitFor([&] { return band - coded < kBandsAhead; }))
                    return;
                decoder.decodeNext(slot(band), rowsOf(band));
                if (Dib::releasesSourceWhileCoding(plan))
                    passed.passed(decoder.walked(), band + 1 == bands);
                mark(decoded, band + 1);
            }
        } catch (...) {
            stop();
        }
    };
    std::jthread coder;
    try {
        coder = std::jthread(code);
    } catch (const std::system_error&) {
        return Dib::codeRows(plan); // no thread to be had
    }
    decode();
    coder.join();
    if (error)
        std::rethrow_exception(error);
    return SharedBytes(std::move(codes));
}

// A plan coded alone, on as many threads as help.
SharedBytes codeAlone(const Dib::StraightCoding& plan, unsigned threads) {
    const std::uint64_t bytes = plan.stride * static_cast<std::uint64_t>(plan.rows.height);
    if (threads > 1 && plan.rows.bits == nullptr && bytes >= kPipelinedPictureBytes)
        return recodeBesideDecoding(plan);
    return Dib::codeRows(plan);
}

} // namespace

unsigned codingThreads() {
#ifdef PIXMEND_ONE_CODING_THREAD
    // A build without threads (the browser page's core, which runs in one
    // worker): every picture is coded on the calling thread.
    return 1;
#else
    // The cores this process may run on, as nproc counts them.
    return platform::usableCores();
#endif
}

std::vector<CodedRows> codeInParallel(const std::vector<std::optional<Dib::StraightCoding>>& plans,
                                      unsigned threads) {
    std::vector<CodedRows> results(plans.size());
    const auto planned = static_cast<std::size_t>(std::count_if(
        plans.begin(), plans.end(), [](const auto& plan) { return plan.has_value(); }));
    std::atomic<std::size_t> next{0};
    // Each thread takes the next plan not yet taken until none is left; a
    // plan alone takes the threads it can use itself.
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < plans.size();) {
            if (!plans[i])
                continue;
            try {
                results[i].codes =
                    planned == 1 ? codeAlone(*plans[i], threads) : Dib::codeRows(*plans[i]);
            } catch (...) {
                results[i].error = std::current_exception();
            }
        }
    };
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

void codeAheadInOrder(
    int count, const std::function<std::optional<Dib::StraightCoding>(int, bool)>& planOf,
    const std::function<void(int, const Dib::StraightCoding*, CodedRows*)>& take) {
    const unsigned threads = codingThreads();
    for (int first = 0; first < count;) {
        std::vector<std::optional<Dib::StraightCoding>> plans;
        std::uint64_t windowBytes = 0;
        bool everyOnePlanned = true;
        // Every core gets a picture, however large: a large picture gives
        // its source pages back as it is coded, so only the codes stay.
        for (int i = first;
             i < count && threads > 1 && plans.size() < kCodingWindowPicturesPerCore * threads &&
             (windowBytes < kCodingWindowBytes || plans.size() < threads);
             ++i) {
            plans.push_back(planOf(i, everyOnePlanned));
            everyOnePlanned = everyOnePlanned && plans.back().has_value();
            if (plans.back())
                windowBytes +=
                    plans.back()->stride * static_cast<std::uint64_t>(plans.back()->rows.height);
        }
        std::vector<CodedRows> coded = codeInParallel(plans, threads);
        const int end = first + std::max<int>(1, static_cast<int>(plans.size()));
        for (int i = first; i < end; ++i) {
            const auto at = static_cast<std::size_t>(i - first);
            if (at < plans.size() && plans[at])
                take(i, &*plans[at], &coded[at]);
            else
                take(i, nullptr, nullptr);
        }
        first = end;
    }
}

} // namespace pixmend
