#include "allocation_counter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> largest{0};
// Bytes held by blocks allocated while counting, and the most held at once.
std::atomic<std::ptrdiff_t> live{0};
std::atomic<std::ptrdiff_t> peak{0};

void raise(std::atomic<std::ptrdiff_t>& to, std::ptrdiff_t value) {
    std::ptrdiff_t seen = to.load(std::memory_order_relaxed);
    while (value > seen && !to.compare_exchange_weak(seen, value))
        ;
}

// Each block carries its size in front, so freeing knows what it held.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* allocate(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(kHeader + size));
    if (block == nullptr)
        throw std::bad_alloc();
    const bool counted = counting.load(std::memory_order_relaxed);
    *reinterpret_cast<std::size_t*>(block) = counted ? size : 0;
    if (counted) {
        std::size_t seen = largest.load(std::memory_order_relaxed);
        while (size > seen && !largest.compare_exchange_weak(seen, size))
            ;
        raise(peak, live.fetch_add(static_cast<std::ptrdiff_t>(size)) +
                        static_cast<std::ptrdiff_t>(size));
    }
    return block + kHeader;
}

void release(void* pointer) {
    if (pointer == nullptr)
        return;
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    live.fetch_sub(static_cast<std::ptrdiff_t>(*reinterpret_cast<std::size_t*>(block)));
    std::free(block);
}

} // namespace

// Every plain and no-throw form is replaced, so each block is freed by the
// function family that allocated it; the aligned forms keep the library's
// own pairs, which the pixel code does not use.
void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    release(block);
}
void operator delete(void* block) noexcept {
    release(block);
}
void operator delete[](void* block) noexcept {
    release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    release(block);
}

namespace pixmend::testing {

AllocationCounter::AllocationCounter() {
    live = 0;
    peak = 0;
    largest = 0;
    counting = true;
}

AllocationCounter::~AllocationCounter() {
    counting = false;
}

std::size_t AllocationCounter::peakBytes() const {
    return static_cast<std::size_t>(peak.load());
}

std::size_t AllocationCounter::largestBlock() const {
    return largest;
}

} // namespace pixmend::testing
