#include "TNodePool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "TWorkers.h"

#ifdef WORDTRIE_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace wordtrie {

// --- Memory policy -----------------------------------------------------------

namespace memory {

namespace {

std::uintptr_t Address(const void* p) noexcept {
    return reinterpret_cast<std::uintptr_t>(p);
}
void* Pointer(std::uintptr_t address) noexcept {
    return reinterpret_cast<void*>(address);
}

}  // namespace

void* MapBig(std::size_t bytes) {
    // One huge page more than needed, so the block can start on a huge-page
    // boundary; the ends that are not needed are given back.
    const std::size_t size = HugePages(bytes);
    void* raw =
        mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const std::uintptr_t begin = Address(raw);
    const std::uintptr_t aligned = (begin + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > begin) munmap(raw, aligned - begin);
    if (aligned + size < begin + size + kHugePage)
        munmap(Pointer(aligned + size), begin + kHugePage - aligned);
    madvise(Pointer(aligned), size, MADV_HUGEPAGE);
    return Pointer(aligned);
}

void UnmapBig(void* block, std::size_t bytes) noexcept {
    munmap(block, HugePages(bytes));
}

void ReleaseWholePages(void* block, std::size_t from, std::size_t to) noexcept {
    from = HugePages(from);
    to = to / kHugePage * kHugePage;
    if (from < to) madvise(static_cast<char*>(block) + from, to - from, MADV_DONTNEED);
}

void AdviseHuge(void* block, std::size_t bytes) noexcept {
    const std::uintptr_t begin = Address(block);
    const std::uintptr_t first = HugePages(begin);
    const std::uintptr_t last = (begin + bytes) / kHugePage * kHugePage;
    if (first < last) madvise(Pointer(first), last - first, MADV_HUGEPAGE);
}

void FaultIn(void* block, std::size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
    // Whole pages only: the partial ones at the ends the writer faults.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (Address(block) + page - 1) / page * page;
    const std::uintptr_t end = (Address(block) + bytes) / page * page;
    if (begin >= end) return;
    // At most four at once: on a virtual machine whose host backs pages
    // only as they are touched, 64 MiB took 40 ms on four cores, 50-87 ms
    // on eight and 120 ms on one.
    constexpr std::size_t kMostParts = 4;
    const std::size_t parts = std::min(ThreadsFor(end - begin, 4 * kHugePage), kMostParts);
    if (parts < 2) return;  // no faster than the writer's own faults
    const auto at = [&](std::size_t k) {
        if (k == parts) return end;
        const std::uintptr_t cut = begin + (end - begin) * k / parts;
        return std::clamp(cut / kHugePage * kHugePage, begin, end);
    };
    try {
        RunInParts(parts, [&](std::size_t k, const std::atomic<bool>&) {
            if (at(k) < at(k + 1)) madvise(Pointer(at(k)), at(k + 1) - at(k), MADV_POPULATE_WRITE);
        });
    } catch (...) {
        // Not faulted ahead: the writer faults its pages.
    }
#else
    (void)block;
    (void)bytes;
#endif
}

void ReleaseInside(void* block, std::size_t bytes) noexcept {
    const std::uintptr_t begin = Address(block);
    const std::uintptr_t first = HugePages(begin);
    const std::uintptr_t last = (begin + bytes) / kHugePage * kHugePage;
    if (first < last) madvise(Pointer(first), last - first, MADV_DONTNEED);
}

}  // namespace memory

// --- The node pool -------------------------------------------------------------

namespace {

constexpr std::size_t kMaxNodes = std::numeric_limits<TNodeLink>::max();
constexpr std::size_t kClearAhead = 8;  // nodes: enough to cover a fetch from memory

// Past the mark, storage is checked for zeros to the end of the next page:
// where a fault would leave bytes (the part of a page ReleaseKeptFrom clears
// by hand, a node handed out without clearing), without reading every page
// of a big mapping after every operation.
std::size_t ZeroCheckedBytes() noexcept {
    return 2 * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The check reads nodes that AddressSanitizer rightly calls off limits.
__attribute__((no_sanitize("address"))) TNodeLink NextFree(const TNode* nodes,
                                                           TNodeLink link) noexcept {
    return nodes[link].Children[0];
}
__attribute__((no_sanitize("address"))) bool AllZero(const TNode* nodes, std::size_t first,
                                                     std::size_t end) noexcept {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(nodes + first);
    const unsigned char* const e = reinterpret_cast<const unsigned char*>(nodes + end);
    for (; p != e; ++p)
        if (*p != 0) return false;
    return true;
}

}  // namespace

// Faults in [from, to) of the mapping at `base` ahead of the build, a huge
// page at a time, on threads of their own: the system clears each fresh
// page, and several cores clear them several times as fast as one.
// MADV_POPULATE_WRITE only maps pages, without changing what they hold, so
// it may run over pages the build is writing at the same time.
class TNodePool::TPrefault {
public:
    TPrefault(char* base, std::size_t from, std::size_t to, std::size_t threads)
        : base_(base), next_(from), target_(to) {
        BeforeThreads();
        try {
            for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
        } catch (...) {
            if (threads_.empty()) {
                Stop();
                throw;
            }
            // Fewer threads than asked for do the same work.
        }
    }
    ~TPrefault() { Stop(); }
    std::size_t Threads() const noexcept { return threads_.size(); }
    void RaiseTo(std::size_t to) noexcept {
        {
            const std::lock_guard lock(mutex_);
            if (to <= target_ || stop_) return;
            target_ = to;
        }
        wake_.notify_all();
    }
    // Ends the threads and says where they got: no page past it was touched.
    std::size_t Stop() noexcept {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
        return next_;
    }

private:
    void Run() noexcept {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || next_ < target_; });
            if (stop_) return;
            // Each thread takes the next huge page: the build uses the pages
            // in order, so the first ones must come first.
            const std::size_t from = next_, end = std::min(target_, from + memory::kHugePage);
            next_ = end;
            lock.unlock();
            bool failed = false;
#ifdef MADV_POPULATE_WRITE
            failed = madvise(base_ + from, end - from, MADV_POPULATE_WRITE) != 0 && errno == EINVAL;
#else
            failed = true;
#endif
            lock.lock();
            // An older system: the build faults its pages itself.
            if (failed) stop_ = true;
        }
    }

    char* const base_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::size_t next_;    // the pages before it are taken
    std::size_t target_;  // bytes from the start wanted in
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

TNodePool::TNodePool() {
    Grow(1, true);
    Create();  // the root, at index 0
}

TNodePool::~TNodePool() {
    prefault_.reset();
    if (!nodes_) return;
    // The address range may be mapped again by someone else.
    Unpoison(0, capacity_);
    munmap(nodes_, capacity_ * sizeof(TNode));
}

void TNodePool::BadLink(TNodeLink link) const noexcept {
    std::fprintf(stderr, "wordtrie: link %u outside the node pool (%zu nodes handed out)\n",
                 static_cast<unsigned>(link), used_);
    std::abort();
}

void TNodePool::Poison(std::size_t first, std::size_t count, bool poisoned) const noexcept {
#ifdef WORDTRIE_ASAN
    if (poisoned)
        ASAN_POISON_MEMORY_REGION(nodes_ + first, count * sizeof(TNode));
    else
        ASAN_UNPOISON_MEMORY_REGION(nodes_ + first, count * sizeof(TNode));
#else
    (void)first, (void)count, (void)poisoned;
#endif
}

// Poisons the storage never handed out and every node on the free list,
// over a range that is all unpoisoned.
void TNodePool::PoisonUnused() const noexcept {
    if constexpr (!kPoolPoisoned) return;
    Poison(used_, capacity_ - used_);
    for (TNodeLink link = freeHead_; link != kNil;) {
        const TNodeLink next = nodes_[link].Children[0];
        Poison(link, 1);
        link = next;
    }
}

void TNodePool::Grow(std::size_t nodes, bool fallBack) {
    if (capacity_ >= kMaxNodes) throw std::bad_alloc();
    if (refusedMappings_ > 0) {
        --refusedMappings_;
        throw std::bad_alloc();
    }
    PausePrefault();
    const std::size_t oldBytes = capacity_ * sizeof(TNode);
    const std::size_t maxBytes = memory::HugePages(kMaxNodes * sizeof(TNode));
    // A quarter more at a time, not double: under a limit on the address
    // space or the data the last step is what the nodes cannot have, so a
    // small one leaves them most of it. Whole huge pages, so the region can
    // be backed by them; pages that were never touched cost no memory.
    const std::size_t neededBytes =
        memory::HugePages(std::max(oldBytes + 1, std::min(nodes, kMaxNodes) * sizeof(TNode)));
    std::size_t newBytes = memory::HugePages(
        std::min(std::max({memory::kHugePage, oldBytes + oldBytes / 4, neededBytes}), maxBytes));
    const auto map = [&](std::size_t bytes) {
        return oldBytes == 0 ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                             : mremap(nodes_, oldBytes, bytes, MREMAP_MAYMOVE);
    };
    void* p = map(newBytes);
    if (p == MAP_FAILED) {
        // Short of room: the pool grows only by what leaves some behind for
        // the rest of the program. A node being made tries ever smaller
        // steps, down to one huge page; making room ahead tries what it
        // needs only.
        for (std::size_t step = newBytes - oldBytes;; step /= 2) {
            const std::size_t bytes = std::max(neededBytes, memory::HugePages(oldBytes + step));
            p = map(bytes + memory::kSpareBytes);
            if (p != MAP_FAILED) {
                // Shrinking in place cannot fail; if it did, the spare stays.
                if (mremap(p, bytes + memory::kSpareBytes, bytes, 0) == p)
                    newBytes = bytes;
                else
                    newBytes = bytes + memory::kSpareBytes;
                break;
            }
            if (!fallBack || bytes <= neededBytes) break;
        }
    }
    if (p == MAP_FAILED) throw std::bad_alloc();
    madvise(p, newBytes, MADV_HUGEPAGE);
    // The sanitizer's marks stay with the addresses, not with the pages.
    Unpoison(0, capacity_);
    nodes_ = static_cast<TNode*>(p);
    capacity_ = std::min(newBytes / sizeof(TNode), kMaxNodes);
    Unpoison(0, capacity_);
    PoisonUnused();
}

TNodeLink TNodePool::Create() {
    if (live_ >= limit_) throw std::bad_alloc();
    TNodeLink link;
    if (freeHead_ != kNil) {
        link = freeHead_;
        Unpoison(link, 1);
        freeHead_ = nodes_[link].Children[0];
        nodes_[link] = TNode{};
    } else {
        if (used_ == capacity_) Grow(used_ + 1, true);
        link = static_cast<TNodeLink>(used_++);
        Unpoison(link, 1);
        // Storage never used is zero already: no need to clear it. Kept
        // storage is handed out in order: the nodes after this one are
        // fetched for writing while it is cleared.
        if (link < dirty_) {
            if (link + kClearAhead < dirty_) {
                const char* ahead = reinterpret_cast<const char*>(&nodes_[link + kClearAhead]);
                __builtin_prefetch(ahead, 1);
                __builtin_prefetch(ahead + sizeof(TNode) - 1, 1);  // a node spans two lines
            }
            nodes_[link] = TNode{};
        }
    }
    ++live_;
    return link;
}

void TNodePool::Reserve(std::size_t nodes) {
    if (nodes > limit_) throw std::bad_alloc();
    if (capacity_ < nodes) Grow(nodes, false);
    if (capacity_ < nodes) throw std::bad_alloc();  // past the links' reach
}

TNodeLink TNodePool::ReserveRun(std::size_t count, std::size_t* cleanFrom) {
    if (live_ + count > limit_) throw std::bad_alloc();
    Reserve(used_ + count);
    *cleanFrom = std::max(used_, dirty_);
    dirty_ = std::max(dirty_, used_ + count);
    Unpoison(used_, count);
    return static_cast<TNodeLink>(used_);
}

void TNodePool::AdoptRun(std::size_t count) noexcept {
    used_ += count;
    live_ += count;
}

void TNodePool::FreeNode(TNodeLink link) noexcept {
    nodes_[link].Children[0] = freeHead_;
    Poison(link, 1);
    freeHead_ = link;
    --live_;
}

void TNodePool::FreeSubtree(TNodeLink link) {
    std::vector<TNodeLink> pending{link};
    while (!pending.empty()) {
        const TNodeLink current = pending.back();
        pending.pop_back();
        for (TNodeLink child : nodes_[current].Children)
            if (child != kNil) pending.push_back(child);
        FreeNode(current);
    }
}

void TNodePool::FreeAllButRoot() noexcept {
    FreeAllButRootKeepingStorage();
    ReleaseUnused();
}

void TNodePool::FreeAllButRootKeepingStorage() noexcept {
    TNode& root = nodes_[kRoot];
    std::fill(std::begin(root.Children), std::end(root.Children), kNil);
    dirty_ = std::max(dirty_, used_);
    used_ = 1;
    live_ = 1;
    freeHead_ = kNil;
    Unpoison(1, capacity_ - 1);
    PoisonUnused();
}

void TNodePool::ExpectNodes(std::size_t nodes, bool alone) noexcept {
    nodes = std::min(nodes, limit_);
    // Only storage never touched needs faulting in; ahead by whole pages.
    const std::size_t from =
        memory::HugePages(std::max({used_, dirty_, std::size_t{1}}) * sizeof(TNode));
    std::size_t to = nodes * sizeof(TNode) / memory::kHugePage * memory::kHugePage;
    if (to <= std::max(from, prefaulted_) + memory::kHugePage) return;
    try {
        Reserve(nodes);
    } catch (const std::bad_alloc&) {
        return;  // a hint only
    }
    to = std::min(to, capacity_ * sizeof(TNode) / memory::kHugePage * memory::kHugePage);
    // Up to four threads: past that the memory's bandwidth, not the cores,
    // bounds the clearing, and the build needs its own core. One alone
    // keeps pace with a text being split, and does not fault in the nodes'
    // pages faster than that text's scratch goes.
    const std::size_t threads = alone ? 1 : std::clamp<std::size_t>(UsableCores() - 1, 1, 4);
    if (prefault_ && prefault_->Threads() < threads) PausePrefault();
    if (prefault_) {
        prefault_->RaiseTo(to);
        return;
    }
    try {
        prefault_ = std::make_unique<TPrefault>(reinterpret_cast<char*>(nodes_),
                                                std::max(from, prefaulted_), to, threads);
    } catch (...) {
        // No thread to be had: the build faults its pages itself.
    }
}

void TNodePool::PausePrefault() noexcept {
    if (!prefault_) return;
    prefaulted_ = std::max(prefaulted_, prefault_->Stop());
    prefault_.reset();
}

void TNodePool::ReleaseUnused() noexcept {
    PausePrefault();
    ReleaseKeptFrom(0);
    // Pages faulted in ahead hold only zeros: past the nodes in use they go.
    if (prefaulted_ != 0) {
        memory::ReleaseWholePages(nodes_, std::max(used_, dirty_) * sizeof(TNode), prefaulted_);
        prefaulted_ = 0;
    }
}

void TNodePool::ReleaseKept(std::size_t bytes) noexcept {
    const std::size_t nodes = (bytes + sizeof(TNode) - 1) / sizeof(TNode);
    ReleaseKeptFrom(dirty_ > nodes ? dirty_ - nodes : 0);
}

void TNodePool::ReleaseKeptFrom(std::size_t first) noexcept {
    first = std::max(first, used_);
    if (dirty_ <= first) return;
    PausePrefault();
    const std::size_t dirty = std::exchange(dirty_, first);
    // Pages given back read as zero again; the rest of the page `first`
    // ends in is cleared by hand, so that all past it is zero once more.
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t firstBytes = first * sizeof(TNode);
    const std::size_t dirtyBytes = dirty * sizeof(TNode);
    const std::size_t keep = std::min((firstBytes + page - 1) / page * page, dirtyBytes);
    char* const base = reinterpret_cast<char*>(nodes_);
    Unpoison(first, dirty - first);
    std::memset(base + firstBytes, 0, keep - firstBytes);
    if (dirtyBytes > keep) madvise(base + keep, dirtyBytes - keep, MADV_DONTNEED);
    Poison(first, dirty - first);
}

void TNodePool::SwapNodes(TNodePool& other) noexcept {
    PausePrefault();
    other.PausePrefault();
    std::swap(prefaulted_, other.prefaulted_);
    std::swap(nodes_, other.nodes_);
    std::swap(capacity_, other.capacity_);
    std::swap(used_, other.used_);
    std::swap(dirty_, other.dirty_);
    std::swap(live_, other.live_);
    std::swap(freeHead_, other.freeHead_);
}

// --- The rules, checked --------------------------------------------------------

std::string TNodePool::CheckPool(const std::vector<bool>& reachable) const {
    if (used_ > capacity_ || dirty_ > capacity_ || live_ > used_)
        return "pool counts: used " + std::to_string(used_) + ", dirty " + std::to_string(dirty_) +
               ", live " + std::to_string(live_) + ", capacity " + std::to_string(capacity_);
    std::size_t freed = 0;
    for (TNodeLink link = freeHead_; link != kNil; link = NextFree(nodes_, link)) {
        if (link >= used_ || ++freed > used_) return "free list ends: node " + std::to_string(link);
        if (link < reachable.size() && reachable[link])
            return "free node not reachable: node " + std::to_string(link);
    }
    std::size_t inTree = 0;
    for (bool r : reachable) inTree += r;
    if (live_ != inTree || used_ != inTree + freed)
        return "live nodes are the tree: live " + std::to_string(live_) + ", in the tree " +
               std::to_string(inTree) + ", free " + std::to_string(freed) + ", used " +
               std::to_string(used_);
    const std::size_t mark = std::max(used_, dirty_);
    const std::size_t end = std::min(capacity_, mark + ZeroCheckedBytes() / sizeof(TNode));
    if (!AllZero(nodes_, mark, end))
        return "unused storage is zero: from node " + std::to_string(mark);
    return {};
}

}  // namespace wordtrie
