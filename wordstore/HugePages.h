#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace wordtrie {

// Asks for huge pages under the whole 2 MiB pages inside a block that some
// other allocator made: worth it for a big buffer about to be filled.
inline void AdviseHugePages(void* block, std::size_t bytes) noexcept {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + kHuge - 1) / kHuge * kHuge;
    const std::uintptr_t last = (begin + bytes) / kHuge * kHuge;
    if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// An allocator that puts big blocks on transparent huge pages: a list of a
// million lines then costs a few page faults instead of thousands, each of
// which is dear (zeroing and mapping 4 KiB at a time). Small blocks come
// from the ordinary heap.
template <typename T>
class THugePageAllocator {
public:
    using value_type = T;

    THugePageAllocator() noexcept = default;
    template <typename U>
    THugePageAllocator(const THugePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > (static_cast<std::size_t>(-1) - 2 * kHuge) / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kThreshold) return std::allocator<T>().allocate(n);
        // One huge page more than needed, so the block can start on a
        // huge-page boundary; the ends that are not needed are given back.
        const std::size_t size = Rounded(bytes);
        void* raw =
            mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (begin + kHuge - 1) / kHuge * kHuge;
        if (aligned > begin) munmap(raw, aligned - begin);
        if (aligned + size < begin + size + kHuge)
            munmap(reinterpret_cast<void*>(aligned + size), begin + kHuge - aligned);
        void* block = reinterpret_cast<void*>(aligned);
        madvise(block, size, MADV_HUGEPAGE);
        return static_cast<T*>(block);
    }

    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kThreshold) return std::allocator<T>().deallocate(p, n);
        munmap(p, Rounded(bytes));
    }

    // Gives back the whole huge pages of a block from `used` bytes on; they
    // read as zero when next touched. Giving back part of a huge page would
    // make the system split it, which costs more than the memory is worth.
    // Small blocks are left alone.
    static void ReleaseTail(T* p, std::size_t used, std::size_t capacity) noexcept {
        const std::size_t bytes = capacity * sizeof(T);
        if (bytes < kThreshold) return;
        const std::size_t from = Rounded(used * sizeof(T));
        if (from < bytes) madvise(reinterpret_cast<char*>(p) + from, bytes - from, MADV_DONTNEED);
    }

    template <typename U>
    bool operator==(const THugePageAllocator<U>&) const noexcept {
        return true;
    }

    // Blocks of this many bytes or more are mappings of their own, aligned
    // to huge pages, whose pages may be given back with madvise.
    static constexpr std::size_t kThreshold = std::size_t{1} << 20;

private:
    static constexpr std::size_t kHuge = std::size_t{2} << 20;
    static std::size_t Rounded(std::size_t bytes) { return (bytes + kHuge - 1) / kHuge * kHuge; }
};

}  // namespace wordtrie
