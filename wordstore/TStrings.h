#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TNodePool.h"
#include "TWorkers.h"

namespace wordtrie {

class TLineReader;

// An ordered list of text lines: all the word store needs from whoever shows
// or stores its words. Lines are 8-bit strings and are taken as they are.
class TStrings {
public:
    virtual ~TStrings() = default;

    virtual void Clear() = 0;
    virtual void Add(std::string_view line) = 0;
    virtual std::size_t Count() const = 0;
    // Valid until the list is next changed.
    virtual std::string_view Get(std::size_t index) const = 0;
    // A hint: about this many more lines with this many more bytes will be
    // added, so storage can be sized once instead of growing by copies.
    virtual void ReserveMore(std::size_t lines, std::size_t bytes) { (void)lines, (void)bytes; }
    // A hint: the memory kept for more lines than there are now may go back.
    virtual void ReleaseSpare() {}
};

// A plain line list: all lines in one buffer, so a million short lines cost
// two allocations rather than a million. Line ends are kept in 32 bits while
// the text fits them, in 64 bits once it does not.
class TStringList final : public TStrings {
public:
    static constexpr std::size_t kNarrowBytes = 0xFFFFFFFFu;

    // `narrowBytes` lets tests reach the 64-bit ends without 4 GiB of text.
    explicit TStringList(std::size_t narrowBytes = kNarrowBytes) : narrowBytes_(narrowBytes) {}

    void Clear() override;
    // Add and Get are here to be inlined: a listing is a million calls.
    void Add(std::string_view line) override {
        text_.append(line);
        if (wide_.empty() && text_.size() <= narrowBytes_) [[likely]]
            narrow_.push_back(static_cast<std::uint32_t>(text_.size()));
        else
            AddWideEnd();
    }
    std::size_t Count() const override { return wide_.empty() ? narrow_.size() : wide_.size(); }
    std::string_view Get(std::size_t index) const override {
        const std::size_t begin = Offset(index);
        return std::string_view(text_).substr(begin, End(index) - begin);
    }
    void ReserveMore(std::size_t lines, std::size_t bytes) override;
    // Gives the pages past the lines back to the system; the room stays.
    void ReleaseSpare() override;

    // Puts `line` before line `index` (at the end when it is Count()). The
    // lines after it move up in place: one move of the text and of the ends
    // behind it, a few milliseconds on a 40 MB list. When memory runs out,
    // it throws with the list as it was.
    void Insert(std::size_t index, std::string_view line);
    // Takes line `index` out; the lines after it move down in place.
    void Erase(std::size_t index) noexcept;

    void Reserve(std::size_t lines, std::size_t bytes);

    // What one part of the lines of AppendInParts adds: its lines, one after
    // another, straight into the list's storage.
    class TPartWriter {
    public:
        void Add(std::string_view line) noexcept {
            if (!line.empty()) std::memcpy(text_, line.data(), line.size());
            text_ += line.size();
            end_ += line.size();
            *ends_++ = static_cast<std::uint32_t>(end_);
        }

    private:
        friend class TStringList;
        TPartWriter(char* text, std::uint32_t* ends, std::size_t end) noexcept
            : text_(text), ends_(ends), end_(end) {}
        char* text_;
        std::uint32_t* ends_;
        std::size_t end_;
    };
    // Adds the lines of `parts` parts, part `k` being `lines[k]` lines of
    // `bytes[k]` bytes in all, which fill(k, writer) adds through `writer`,
    // exactly those; the parts go on several cores at once, in this order
    // in the list. When memory runs out or `fill` throws, it throws with
    // the list as it was. Where the
    // ends would not fit 32 bits, `fill` is given a writer for one part at
    // a time, which adds with Add.
    template <typename F>
    void AppendInParts(std::span<const std::size_t> lines, std::span<const std::size_t> bytes,
                       F fill);
    // Adds all lines of `other`.
    void Append(const TStringList& other);
    // The same lines in the same order: the bytes compared in bulk, a big
    // list on all cores, rather than a call a line.
    bool SameLines(const TStringList& other) const;
    // Keeps only the first `count` lines.
    void Truncate(std::size_t count) noexcept;

    std::vector<std::string> ToVector() const;
    // Where line `index` begins in the bytes of all lines one after another.
    std::size_t Offset(std::size_t index) const { return index == 0 ? 0 : End(index - 1); }
    std::size_t TotalBytes() const { return text_.size(); }

private:
    friend class TLineReader;  // reads the text and the ends as they are

    // The end of the line just added once the ends no longer fit 32 bits.
    void AddWideEnd();
    std::size_t End(std::size_t index) const {
        return wide_.empty() ? narrow_[index] : wide_[index];
    }

    std::size_t narrowBytes_;
    std::basic_string<char, std::char_traits<char>, THugePageAllocator<char>> text_;
    std::vector<std::uint32_t, THugePageAllocator<std::uint32_t>> narrow_;
    std::vector<std::size_t, THugePageAllocator<std::size_t>> wide_;  // then narrow_ is empty
};

template <typename F>
void TStringList::AppendInParts(std::span<const std::size_t> lines,
                                std::span<const std::size_t> bytes, F fill) {
    std::size_t allLines = 0, allBytes = 0;
    for (std::size_t n : lines) allLines += n;
    for (std::size_t n : bytes) allBytes += n;
    if (!wide_.empty() || text_.size() + allBytes > narrowBytes_) {
        // Rare enough to go one line at a time.
        ReserveMore(allLines, allBytes);
        TStringList part(narrowBytes_);
        for (std::size_t k = 0; k < lines.size(); ++k) {
            part.Clear();
            part.Reserve(lines[k], bytes[k]);
            part.text_.resize(bytes[k]);
            part.narrow_.resize(lines[k]);
            fill(k, TPartWriter(part.text_.data(), part.narrow_.data(), 0));
            for (std::size_t i = 0; i < part.Count(); ++i) Add(part.Get(i));
        }
        return;
    }
    const std::size_t firstLine = narrow_.size(), firstByte = text_.size();
    // Sized, and so cleared, on this core first; if that fails, nothing is
    // added yet. Fresh pages are faulted in on several cores before that.
    try {
        ReserveMore(allLines, allBytes);
        memory::FaultIn(text_.data() + firstByte, allBytes);
        memory::FaultIn(narrow_.data() + firstLine, allLines * sizeof(std::uint32_t));
        text_.resize(firstByte + allBytes);
        narrow_.resize(firstLine + allLines);
    } catch (...) {
        text_.resize(firstByte);
        narrow_.resize(firstLine);
        throw;
    }
    std::vector<std::size_t> lineAt(lines.size()), byteAt(lines.size());
    for (std::size_t k = 0, l = firstLine, b = firstByte; k < lines.size(); ++k) {
        lineAt[k] = l;
        byteAt[k] = b;
        l += lines[k];
        b += bytes[k];
    }
    try {
        RunInParts(lines.size(), [&](std::size_t k, const std::atomic<bool>&) {
            fill(k, TPartWriter(text_.data() + byteAt[k], narrow_.data() + lineAt[k], byteAt[k]));
        });
    } catch (...) {
        text_.resize(firstByte);
        narrow_.resize(firstLine);
        throw;
    }
}

// The lines of a text split where it lies, as AppendLines splits them: each
// line's bytes move over the breaks before it, so that only the line ends
// take memory of their own. A big file read whole then need not be copied.
// It takes no more lines: Add throws std::logic_error.
class TTextLines final : public TStrings {
public:
    TTextLines() = default;
    ~TTextLines() override { Clear(); }
    TTextLines(const TTextLines&) = delete;
    TTextLines& operator=(const TTextLines&) = delete;

    // Takes `text`, anything whose data() and size() give its bytes (a
    // string, a byte array), and splits it in place; its lines replace the
    // list's. When memory runs out it throws, the list empty.
    template <typename TText>
    void Take(TText text) {
        Clear();
        auto held = std::make_shared<TText>(std::move(text));
        if (held->size() == 0) return;
        Split(held->data(), static_cast<std::size_t>(held->size()));
        owner_ = std::move(held);
    }

    void Clear() override;
    void Add(std::string_view line) override;
    std::size_t Count() const override { return count_; }
    std::string_view Get(std::size_t index) const override {
        const std::size_t begin = index == 0 ? 0 : End(index - 1);
        return std::string_view(text_ + begin, End(index) - begin);
    }

private:
    friend class TLineReader;  // reads the text and the ends as they are
    // The tests' own code: it has the ends in 64 bits without 4 GiB of text.
    friend struct TTextLinesTestAccess;

    std::size_t End(std::size_t index) const noexcept {
        return narrow_ ? narrow_[index] : wide_[index];
    }
    void Split(char* text, std::size_t size);

    std::size_t narrowBytes_ = TStringList::kNarrowBytes;  // ends in 32 bits up to here

    std::shared_ptr<void> owner_;  // holds the text
    const char* text_ = nullptr;
    std::size_t count_ = 0;
    // The line ends, in 32 bits while the lines' bytes fit them: storage of
    // their own, written once each, by the part of the text they end.
    void* ends_ = nullptr;
    std::size_t endsBytes_ = 0;
    const std::uint32_t* narrow_ = nullptr;
    const std::size_t* wide_ = nullptr;
};

// The first line of the sorted `list` not before `word`: where it is, or
// where it would go.
std::size_t LowerBound(const TStrings& list, std::string_view word);

// The word list text format. Reading: a line ends at CR LF, a lone CR or a
// lone LF; a break at the very end adds no line; a UTF-8 byte-order mark at
// the very start is skipped. Writing: every line followed by CR LF.
// AppendLines sizes the list's storage for the text first.
void AppendLines(std::string_view text, TStrings& list);
// Readies a big buffer about to be filled with text for AppendLines, such as
// a file read whole that some other allocator made: its pages then cost as
// few faults as a list's own storage, taken on several cores ahead.
void PrepareTextBuffer(char* bytes, std::size_t size) noexcept;
std::string JoinLines(const TStrings& list);

}  // namespace wordtrie
