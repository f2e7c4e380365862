#pragma once

#include <cstddef>
#include <utility>

#include "TStrings.h"

namespace wordtrie {

// The set's listing where it is shown: the lines the store lists into and
// loads from, which undo steps take over whole instead of copying them.
class TListing : public TStrings {
public:
    // The most a listing takes, as the set is shown and saved: each word
    // and its CR LF.
    static constexpr std::size_t kCapacityBytes = std::size_t{1} << 30;
    // What this listing holds at most, in the same bytes.
    virtual std::size_t CapacityBytes() const { return kCapacityBytes; }

    // The lines, for reading.
    virtual const TStringList& AsList() const = 0;
    // Takes the lines of `list` and gives it the old ones, without copying.
    virtual void Swap(TStringList& list) = 0;
    // One line in before line `index`, or line `index` out: the one-word
    // commands change just that.
    virtual void Insert(std::size_t index, std::string_view line) = 0;
    virtual void Erase(std::size_t index) = 0;
};

// A listing that nobody shows: for the document without a window.
class TPlainListing final : public TListing {
public:
    explicit TPlainListing(std::size_t capacityBytes = kCapacityBytes)
        : capacityBytes_(capacityBytes) {}

    std::size_t CapacityBytes() const override { return capacityBytes_; }
    void Clear() override { lines_.Clear(); }
    void Add(std::string_view line) override { lines_.Add(line); }
    std::size_t Count() const override { return lines_.Count(); }
    std::string_view Get(std::size_t index) const override { return lines_.Get(index); }
    void ReserveMore(std::size_t lines, std::size_t bytes) override {
        lines_.ReserveMore(lines, bytes);
    }
    void ReleaseSpare() override { lines_.ReleaseSpare(); }
    const TStringList& AsList() const override { return lines_; }
    void Swap(TStringList& list) override { std::swap(lines_, list); }
    void Insert(std::size_t index, std::string_view line) override { lines_.Insert(index, line); }
    void Erase(std::size_t index) override { lines_.Erase(index); }

private:
    std::size_t capacityBytes_;
    TStringList lines_;
};

}  // namespace wordtrie
