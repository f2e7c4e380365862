#include "TStrings.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace wordtrie {

void TStringList::Clear() {
    text_.clear();
    narrow_.clear();
    wide_.clear();
}

void TStringList::AddWideEnd() {
    if (wide_.empty()) {
        wide_.reserve(narrow_.size() * 2 + 1);
        wide_.assign(narrow_.begin(), narrow_.end());
        decltype(narrow_)().swap(narrow_);
    }
    wide_.push_back(text_.size());
}

void TStringList::Reserve(std::size_t lines, std::size_t bytes) {
    if (wide_.empty())
        narrow_.reserve(lines);
    else
        wide_.reserve(lines);
    text_.reserve(bytes);
}

void TStringList::ReserveMore(std::size_t lines, std::size_t bytes) {
    Reserve(Count() + lines, text_.size() + bytes);
}

void TStringList::ReleaseSpare() {
    // The string's terminator is the first byte past its size: keep it.
    THugePageAllocator<char>::ReleaseTail(text_.data(), text_.size() + 1, text_.capacity() + 1);
    THugePageAllocator<std::uint32_t>::ReleaseTail(narrow_.data(), narrow_.size(),
                                                   narrow_.capacity());
    THugePageAllocator<std::size_t>::ReleaseTail(wide_.data(), wide_.size(), wide_.capacity());
}

namespace {

// Room for one more end, grown by half at a time: an exact reserve would
// copy all the ends on every insert.
template <typename TEnds>
void RoomForOneMore(TEnds& ends) {
    if (ends.size() == ends.capacity()) ends.reserve(ends.size() + ends.size() / 2 + 16);
}

// Moves the ends from `index` on one place up, the new line's end first.
template <typename TEnds>
void InsertEnd(TEnds& ends, std::size_t index, std::size_t end, std::size_t grown) {
    ends.insert(ends.begin() + static_cast<std::ptrdiff_t>(index),
                static_cast<typename TEnds::value_type>(end));
    for (auto it = ends.begin() + static_cast<std::ptrdiff_t>(index) + 1; it != ends.end(); ++it)
        *it += static_cast<typename TEnds::value_type>(grown);
}

template <typename TEnds>
void EraseEnd(TEnds& ends, std::size_t index, std::size_t shrunk) noexcept {
    ends.erase(ends.begin() + static_cast<std::ptrdiff_t>(index));
    for (auto it = ends.begin() + static_cast<std::ptrdiff_t>(index); it != ends.end(); ++it)
        *it -= static_cast<typename TEnds::value_type>(shrunk);
}

}  // namespace

void TStringList::Insert(std::size_t index, std::string_view line) {
    const std::size_t at = Offset(index);
    // Everything that can fail comes before the first change: the room for
    // the end and the ends in 64 bits; then the text, which std::string
    // inserts all or nothing.
    if (wide_.empty() && text_.size() + line.size() > narrowBytes_) {
        decltype(wide_) wide(narrow_.begin(), narrow_.end());
        RoomForOneMore(wide);
        text_.insert(at, line);
        wide_.swap(wide);
        decltype(narrow_)().swap(narrow_);
    } else {
        if (wide_.empty())
            RoomForOneMore(narrow_);
        else
            RoomForOneMore(wide_);
        text_.insert(at, line);
    }
    if (wide_.empty())
        InsertEnd(narrow_, index, at + line.size(), line.size());
    else
        InsertEnd(wide_, index, at + line.size(), line.size());
}

void TStringList::Erase(std::size_t index) noexcept {
    const std::size_t begin = Offset(index), size = End(index) - begin;
    text_.erase(begin, size);
    if (wide_.empty())
        EraseEnd(narrow_, index, size);
    else
        EraseEnd(wide_, index, size);
}

std::size_t LowerBound(const TStrings& list, std::string_view word) {
    std::size_t lo = 0, hi = list.Count();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (list.Get(mid) < word)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::vector<std::string> TStringList::ToVector() const {
    std::vector<std::string> out;
    out.reserve(Count());
    for (std::size_t i = 0; i < Count(); ++i) out.emplace_back(Get(i));
    return out;
}

namespace {

// Line breaks are looked for a block at a time: one bit per byte that is
// a CR, one per byte that is an LF. Most lines are shorter than a block, so
// this finds several lines for the price of one test.
constexpr std::size_t kBlock = 64;

struct TBreaks {
    std::uint64_t cr = 0, lf = 0;
};

#ifdef __SSE2__
TBreaks BreaksIn(const char* block) noexcept {
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    TBreaks bits;
    for (std::size_t i = 0; i < kBlock; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
        const auto mask = [](__m128i m) {
            return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(m)));
        };
        bits.cr |= mask(_mm_cmpeq_epi8(bytes, cr)) << i;
        bits.lf |= mask(_mm_cmpeq_epi8(bytes, lf)) << i;
    }
    return bits;
}
#else
TBreaks BreaksIn(const char* block) noexcept {
    TBreaks bits;
    for (std::size_t i = 0; i < kBlock; ++i) {
        bits.cr |= std::uint64_t{block[i] == '\r'} << i;
        bits.lf |= std::uint64_t{block[i] == '\n'} << i;
    }
    return bits;
}
#endif

// A break at `p` ends a line unless it is the LF of a CR LF.
inline bool EndsLine(const char* begin, const char* p) noexcept {
    return *p == '\r' || (*p == '\n' && (p == begin || p[-1] != '\r'));
}
// Where the line after the one ending at `p` starts.
inline const char* After(const char* p, const char* end) noexcept {
    return p + 1 + (*p == '\r' && p + 1 != end && p[1] == '\n');
}

// Calls f(p) for each line end in [from, to) of the text [begin, end). The
// LF of a CR LF is masked out with the CRs a byte on: a file with CR LF
// costs no more calls than one with LF.
template <typename F>
void ForEachEnd(const char* begin, const char* end, const char* from, const char* to, F f) {
    std::uint64_t crBefore = from != begin && from[-1] == '\r';
    const char* block = from;
    for (; to - block >= static_cast<std::ptrdiff_t>(kBlock); block += kBlock) {
        const TBreaks breaks = BreaksIn(block);
        for (std::uint64_t ends = breaks.cr | (breaks.lf & ~((breaks.cr << 1) | crBefore));
             ends != 0; ends &= ends - 1)
            f(block + std::countr_zero(ends));
        crBefore = breaks.cr >> 63;
    }
    for (; block != to; ++block)
        if ((*block == '\r' || *block == '\n') && EndsLine(begin, block)) f(block);
    (void)end;
}

// A text of this many bytes or more is split on several cores.
constexpr std::size_t kPartBytes = std::size_t{1} << 19;

// The lines of a text by parts, each part the lines that end in its share of
// the text: the same lines as one pass from the start gives.
struct TTextParts {
    struct TPart {
        const char* from;
        const char* to;
        std::size_t lines = 0;
        const char* first = nullptr;  // its first line end, if any
        const char* last = nullptr;   // its last
        std::size_t rest = 0;         // the bytes of its lines after the first
        const char* start = nullptr;  // where its first line starts
    };
    const char* begin;
    const char* end;
    std::vector<TPart> part;
    std::vector<std::size_t> lines, bytes;  // of each part
    bool open = false;                      // the last line has no break after it
    const char* openStart = nullptr;        // where that line starts

    TTextParts(std::string_view text, std::size_t parts)
        : begin(text.data()),
          end(text.data() + text.size()),
          part(parts),
          lines(parts),
          bytes(parts) {
        for (std::size_t k = 0; k < parts; ++k) {
            part[k].from = begin + text.size() * k / parts;
            part[k].to = begin + text.size() * (k + 1) / parts;
        }
        RunInParts(parts, [&](std::size_t k, const std::atomic<bool>&) {
            // Counted here, then stored: the parts side by side share cache
            // lines, and counting there made each line end a wait on them.
            TPart p = part[k];
            ForEachEnd(begin, end, p.from, p.to, [&](const char* at) {
                if (p.last) p.rest += static_cast<std::size_t>(at - After(p.last, end));
                if (!p.first) p.first = at;
                p.last = at;
                ++p.lines;
            });
            part[k] = p;
        });
        const char* start = begin;
        for (std::size_t k = 0; k < parts; ++k) {
            TPart& p = part[k];
            p.start = start;
            if (!p.first) continue;
            lines[k] = p.lines;
            bytes[k] = static_cast<std::size_t>(p.first - start) + p.rest;
            start = After(p.last, end);
        }
        open = start < end;
        openStart = start;
        if (open) {
            ++lines[parts - 1];
            bytes[parts - 1] += static_cast<std::size_t>(end - start);
        }
    }
};

// Splits `text` into `list` in parts.
void AppendLinesInParts(std::string_view text, TStringList& list, std::size_t parts) {
    const TTextParts split(text, parts);
    const char* const begin = split.begin;
    const char* const end = split.end;
    list.AppendInParts(
        split.lines, split.bytes, [&](std::size_t k, TStringList::TPartWriter writer) {
            const char* line = split.part[k].start;
            ForEachEnd(begin, end, split.part[k].from, split.part[k].to, [&](const char* at) {
                writer.Add(std::string_view(line, static_cast<std::size_t>(at - line)));
                line = After(at, end);
            });
            if (k == parts - 1 && split.open)
                writer.Add(std::string_view(line, static_cast<std::size_t>(end - line)));
        });
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

void AppendLines(std::string_view text, TStrings& list) {
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    if (auto* plain = dynamic_cast<TStringList*>(&list); plain && text.size() >= 2 * kPartBytes) {
        if (const std::size_t parts = ThreadsFor(text.size(), kPartBytes); parts > 1)
            return AppendLinesInParts(text, *plain, parts);
    }
    // Exact for LF, CR LF and CR files; only a hint for mixed ones.
    const auto lf = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    const auto cr = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
    const bool openLast = !text.empty() && text.back() != '\n' && text.back() != '\r';
    list.ReserveMore(std::max(lf, cr) + openLast, text.size() - std::min(text.size(), lf + cr));
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* line = begin;  // where the next line starts
    ForEachEnd(begin, end, begin, end, [&](const char* at) {
        list.Add(std::string_view(line, static_cast<std::size_t>(at - line)));
        line = After(at, end);
    });
    if (line < end) list.Add(std::string_view(line, static_cast<std::size_t>(end - line)));
}

void TStringList::Append(const TStringList& other) {
    const std::size_t base = text_.size();
    if (!wide_.empty() || !other.wide_.empty() || base + other.text_.size() > narrowBytes_) {
        ReserveMore(other.Count(), other.TotalBytes());
        for (std::size_t i = 0; i < other.Count(); ++i) Add(other.Get(i));
        return;
    }
    // Room first, so that a failure leaves the list as it was.
    ReserveMore(other.Count(), other.TotalBytes());
    text_.append(other.text_);
    for (const std::uint32_t end : other.narrow_)
        narrow_.push_back(static_cast<std::uint32_t>(base + end));
}

namespace {

// Whether two blocks hold the same bytes; a big one compared in parts.
bool SameBytes(const void* a, const void* b, std::size_t size) {
    if (size == 0) return true;
    const std::size_t parts = ThreadsFor(size, std::size_t{4} << 20);
    if (parts < 2) return std::memcmp(a, b, size) == 0;
    std::atomic<bool> differ{false};
    RunInParts(parts, [&](std::size_t k, const std::atomic<bool>&) {
        const std::size_t from = size * k / parts, to = size * (k + 1) / parts;
        if (differ.load(std::memory_order_relaxed)) return;
        if (std::memcmp(static_cast<const char*>(a) + from, static_cast<const char*>(b) + from,
                        to - from) != 0)
            differ.store(true, std::memory_order_relaxed);
    });
    return !differ.load();
}

}  // namespace

bool TStringList::SameLines(const TStringList& other) const {
    const std::size_t count = Count();
    if (count != other.Count() || TotalBytes() != other.TotalBytes()) return false;
    if (wide_.empty() != other.wide_.empty()) {
        for (std::size_t i = 0; i < count; ++i)
            if (Get(i) != other.Get(i)) return false;
        return true;
    }
    // The same bytes and the same ends are the same lines.
    if (!SameBytes(text_.data(), other.text_.data(), text_.size())) return false;
    return wide_.empty()
               ? SameBytes(narrow_.data(), other.narrow_.data(), count * sizeof(std::uint32_t))
               : SameBytes(wide_.data(), other.wide_.data(), count * sizeof(std::size_t));
}

void TStringList::Truncate(std::size_t count) noexcept {
    if (count >= Count()) return;
    text_.resize(Offset(count));
    if (wide_.empty())
        narrow_.resize(count);
    else
        wide_.resize(count);
}

void TTextLines::Clear() {
    if (ends_) {
        if (memory::IsBig(endsBytes_))
            memory::UnmapBig(ends_, endsBytes_);
        else
            ::operator delete(ends_);
    }
    ends_ = nullptr;
    endsBytes_ = 0;
    narrow_ = nullptr;
    wide_ = nullptr;
    count_ = 0;
    text_ = nullptr;
    owner_.reset();
}

void TTextLines::Add(std::string_view) {
    throw std::logic_error("a text split in place takes no more lines");
}

namespace {

// Writes the ends of one part's lines and moves their bytes to `to`, the
// start of its first line or before it: each line moves left over the
// breaks before it in the part, never past where the scan has read.
template <typename TEnd>
void CompactPart(const TTextParts& split, std::size_t k, char* to, std::size_t endAt, TEnd* ends) {
    const TTextParts::TPart& p = split.part[k];
    const char* line = p.start;
    const auto put = [&](const char* lineEnd) {
        const auto size = static_cast<std::size_t>(lineEnd - line);
        if (to != line && size != 0) std::memmove(to, line, size);
        to += size;
        endAt += size;
        *ends++ = static_cast<TEnd>(endAt);
    };
    if (p.first)
        ForEachEnd(split.begin, split.end, p.from, p.to, [&](const char* at) {
            put(at);
            // Where the next part begins is known already: the part reads
            // none of its bytes, which that part may be moving.
            if (at != p.last) line = After(at, split.end);
        });
    if (k + 1 == split.part.size() && split.open) {
        line = split.openStart;
        put(split.end);
    }
}

}  // namespace

void TTextLines::Split(char* text, std::size_t size) {
    std::string_view bytes(text, size);
    if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
    const std::size_t parts =
        bytes.size() >= 2 * kPartBytes ? ThreadsFor(bytes.size(), kPartBytes) : 1;
    const TTextParts split(bytes, parts);
    std::size_t lines = 0, total = 0;
    std::vector<std::size_t> lineAt(parts), byteAt(parts);
    for (std::size_t k = 0; k < parts; ++k) {
        lineAt[k] = lines;
        byteAt[k] = total;
        lines += split.lines[k];
        total += split.bytes[k];
    }
    const bool narrow = total <= narrowBytes_;
    const std::size_t endBytes = narrow ? sizeof(std::uint32_t) : sizeof(std::size_t);
    if (lines > (static_cast<std::size_t>(-1) - 2 * memory::kHugePage) / endBytes)
        throw std::bad_alloc();
    endsBytes_ = std::max<std::size_t>(lines * endBytes, 1);
    // Written on the parts' cores, so first touched there.
    ends_ = memory::IsBig(endsBytes_) ? memory::MapBig(endsBytes_) : ::operator new(endsBytes_);
    // Each part moves its lines to the start of its first line, on its own
    // core; then the parts move up to each other, in order.
    RunInParts(parts, [&](std::size_t k, const std::atomic<bool>&) {
        char* const start = text + (split.part[k].start - text);
        if (narrow)
            CompactPart(split, k, start, byteAt[k], static_cast<std::uint32_t*>(ends_) + lineAt[k]);
        else
            CompactPart(split, k, start, byteAt[k], static_cast<std::size_t*>(ends_) + lineAt[k]);
    });
    for (std::size_t k = 0; k < parts; ++k) {
        const char* const from = split.part[k].start;
        if (split.bytes[k] != 0 && from != text + byteAt[k])
            std::memmove(text + byteAt[k], from, split.bytes[k]);
    }
    // The bytes past the lines, the breaks they held, go back.
    memory::ReleaseInside(text + total, size - total);
    text_ = text;
    count_ = lines;
    if (narrow)
        narrow_ = static_cast<const std::uint32_t*>(ends_);
    else
        wide_ = static_cast<const std::size_t*>(ends_);
}

void PrepareTextBuffer(char* bytes, std::size_t size) noexcept {
    memory::AdviseHuge(bytes, size);
    memory::FaultIn(bytes, size);
}

std::string JoinLines(const TStrings& list) {
    const std::size_t count = list.Count();
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) bytes += list.Get(i).size() + 2;
    std::string text;
    text.reserve(bytes);
    for (std::size_t i = 0; i < count; ++i) {
        text.append(list.Get(i));
        text.append("\r\n");
    }
    return text;
}

}  // namespace wordtrie
