#include "UTrie.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TSurvivors.h"
#include "TWorkers.h"

namespace wordtrie {

namespace {

// A tree of this many nodes or more is listed on several cores.
constexpr std::size_t kParallelListNodes = std::size_t{1} << 18;

// Counts what a walk under one first letter would list, by second letter.
// A cache line to itself: the letters' counters lie side by side, each
// counting on its own thread.
class alignas(64) TCounter final : public TStrings {
public:
    void Clear() override {}
    void Add(std::string_view line) override {
        const std::size_t second = TLettersListed::SecondOf(line);
        ++lines[second];
        bytes[second] += line.size();
    }
    std::size_t Count() const override { return 0; }
    std::string_view Get(std::size_t) const override { return {}; }
    std::array<std::size_t, kAlphabet + 1> lines{}, bytes{};
};

// Lists straight into the storage of a part of a TStringList, exactly the
// lines and bytes counted for it: a count that does not fit the tree is
// caught before it writes past its part.
class TPartList final : public TStrings {
public:
    struct TMiscounted {};

    TPartList(TStringList::TPartWriter& writer, std::size_t lines, std::size_t bytes)
        : writer_(writer), lines_(lines), bytes_(bytes) {}
    void Clear() override {}
    void Add(std::string_view line) override {
        if (lines_ == 0 || line.size() > bytes_) throw TMiscounted{};
        --lines_;
        bytes_ -= line.size();
        writer_.Add(line);
    }
    std::size_t Count() const override { return 0; }
    std::string_view Get(std::size_t) const override { return {}; }
    void CheckFull() const {
        if (lines_ != 0 || bytes_ != 0) throw TMiscounted{};
    }

private:
    TStringList::TPartWriter& writer_;
    std::size_t lines_, bytes_;
};

}  // namespace

void TTrie::ShowIn(TStrings& list) const {
    list.Clear();
    auto* plain = dynamic_cast<TStringList*>(&list);
    const std::size_t cores = UsableCores();
    // On two cores counting first and then listing costs as much as one walk;
    // with the counts of the load that built the tree, each lists a part.
    if (!plain || cores < (listed_ ? 2u : 3u) || nodes_.LiveCount() < kParallelListNodes) {
        Collect(nodes_, Root, {}, list);
        list.ReleaseSpare();  // a list of fewer words than the last holds less memory
        return;
    }
    // The words under each first two letters counted on all cores, unless
    // the load that built the tree counted them, then listed by parts of
    // about the same size, each into its own place in the list. Parts of
    // whole first letters left one core a fifth of an English list.
    const TNode& root = nodes_[Root];
    const auto listInParts = [&](const TLettersListed& counted) {
        constexpr std::size_t kPieces = TLettersListed::kPieces;
        std::size_t all = 0;
        for (std::size_t p = 0; p < kPieces; ++p) all += counted.bytes[p] + counted.lines[p];
        // Part k takes the pieces [firsts[k], firsts[k + 1]); a few parts a
        // core, each core taking the next as it is done with one.
        constexpr std::size_t kPartsPerCore = 4;
        const std::size_t wanted = cores * kPartsPerCore;
        std::vector<std::size_t> firsts{0}, lines, bytes;
        std::size_t sum = 0, lineSum = root.EndOfWord, byteSum = 0;
        for (std::size_t p = 0; p < kPieces; ++p) {
            sum += counted.bytes[p] + counted.lines[p];
            lineSum += counted.lines[p];
            byteSum += counted.bytes[p];
            if (p + 1 == kPieces || sum * wanted >= all * firsts.size()) {
                firsts.push_back(p + 1);
                lines.push_back(std::exchange(lineSum, 0));
                bytes.push_back(std::exchange(byteSum, 0));
            }
        }
        plain->AppendInParts(lines, bytes, [&](std::size_t k, TStringList::TPartWriter writer) {
            TPartList part(writer, lines[k], bytes[k]);
            if (k == 0 && root.EndOfWord) part.Add({});
            // Every piece is walked, counted or not: words the counts miss
            // are caught as too many for the part.
            for (std::size_t p = firsts[k]; p < firsts[k + 1]; ++p) {
                const std::size_t l = p / (kAlphabet + 1), second = p % (kAlphabet + 1);
                const TNodeLink letter = root.Children[l];
                if (letter == kNil) continue;
                const char word[2] = {static_cast<char>('a' + l),
                                      static_cast<char>('a' + second - 1)};
                if (second == 0) {
                    if (nodes_[letter].EndOfWord) part.Add(std::string_view(word, 1));
                    continue;
                }
                const TNodeLink below = nodes_[letter].Children[second - 1];
                if (below != kNil) Collect(nodes_, below, std::string_view(word, 2), part);
            }
            part.CheckFull();
        });
    };
    bool listed = false;
    if (listed_) {
        try {
            listInParts(*listed_);
            listed = true;
        } catch (const TPartList::TMiscounted&) {
            // Counts that no longer fit the tree: the list is as it was.
        }
    }
    if (!listed) {
        list.Clear();
        std::array<TCounter, kAlphabet> counters;
        std::atomic<std::size_t> next{0};
        RunInParts(cores, [&](std::size_t, const std::atomic<bool>&) {
            for (std::size_t l; (l = next.fetch_add(1)) < kAlphabet;) {
                if (root.Children[l] == kNil) continue;
                const char letter = static_cast<char>('a' + l);
                Collect(nodes_, root.Children[l], std::string_view(&letter, 1), counters[l]);
            }
        });
        TLettersListed counted;
        for (std::size_t l = 0; l < kAlphabet; ++l)
            for (std::size_t second = 0; second <= kAlphabet; ++second) {
                counted.lines[TLettersListed::Piece(l, second)] = counters[l].lines[second];
                counted.bytes[TLettersListed::Piece(l, second)] = counters[l].bytes[second];
            }
        listInParts(counted);
    }
    list.ReleaseSpare();  // a list of fewer words than the last holds less memory
}

void TTrie::FindWords(TProgress* progress) {
    // A node read is a unit. A stop can come only while the tree is read for
    // the copy, which leaves it as it was, or between two nodes of the filter
    // in place, which leaves part of it filtered; building the copy takes a
    // moment and is not stopped.
    listed_.reset();
    TProgressMeter meter(progress, nodes_.LiveCount());
    std::optional<TSurvivors> survivors;
    std::optional<TNodePool> storage;
    try {
        // Both trees count against the limit. A copy of more than an eighth
        // of the tree costs more memory than it saves time: then the filter
        // runs in place.
        storage.emplace();
        const std::size_t limit = nodes_.Limit(), live = nodes_.LiveCount();
        storage->SetLimit(std::min(limit > live ? limit - live : 0, live / 8 + 64));
        survivors.emplace(nodes_, storage->Limit(), meter);
        storage->Reserve(survivors->Nodes());
    } catch (const std::bad_alloc&) {
        // No room for a copy: filter in place, which makes no nodes.
        Filter(nodes_, Root, {}, &meter);
        meter.Finish();
        return;
    }
    if constexpr (kPoolChecks) {
        if (const std::string broken = survivors->Check(); !broken.empty()) {
            std::fprintf(stderr, "wordtrie: %s\n", broken.c_str());
            std::abort();
        }
    }
    // Nothing can fail from here on. The old tree's memory goes before the
    // copy is made, so the two are never held at once.
    nodes_.FreeAllButRoot();
    survivors->BuildInto(*storage);
    nodes_.SwapNodes(*storage);
    meter.Finish();
}

namespace {

// Most lists take a node a line or more: storage for half of that is made
// ready ahead of the build, and the build asks for more as it goes.
std::size_t NodesAhead(std::size_t lines) noexcept {
    return lines / 2;
}

}  // namespace

TReleaseUnused TTrie::PrepareLoad(std::size_t textBytes) noexcept {
    constexpr std::size_t kLineBytes = 7;  // a short word and its line end
    // While the text and its lines are both held, on one thread. Where the
    // load runs on all cores, a thread of this kind only takes a core from
    // them: a part that loses its core for a time slice holds up the rest.
    if (!LoadsOnAllCores()) nodes_.ExpectNodes(NodesAhead(textBytes / kLineBytes), true);
    return TReleaseUnused(nodes_);
}

TLoadReport TTrie::LoadFrom(const TStrings& list, TProgress* progress, TStrings* listing) {
    // A line is a unit of each of three passes: the survey, the placing by
    // bucket, and the sorting and building; a list in order takes one pass
    // that counts three.
    listed_.reset();
    TProgressMeter meter(progress, 3 * list.Count());
    // The new tree is built where the old one was; whatever it leaves over
    // goes back at the end, even when the load fails or is stopped.
    const TReleaseUnused release(nodes_);
    const auto start = [&] {
        nodes_.FreeAllButRootKeepingStorage();
        if (listing) {
            listing->Clear();
            if (nodes_[Root].EndOfWord) listing->Add({});  // the empty word stays, and comes first
        }
    };
    start();
    if (!LoadsOnAllCores()) nodes_.ExpectNodes(NodesAhead(list.Count()));
    TLoadReport report;
    // A listing of a set (undo, Найти слова), on all cores.
    if (!listing) {
        TLettersListed letters;
        if (BuildListingInParallel(nodes_, list, meter, letters)) {
            meter.Finish();
            listed_ = letters;
            return report;
        }
    }
    {
        TSortedInserter inserter(nodes_, Root, listing);
        if (InsertIfInOrder(list, inserter, meter, report)) {
            if (listing) listing->ReleaseSpare();
            meter.Finish();
            listed_ = inserter.Listed();
            return report;
        }
    }
    // Out of order: what was built goes again, and the lines are sorted by
    // bucket from the first on. Most such lists show it within a few lines.
    start();
    meter.Again();
    TLineSurvey survey(list, meter);
    TSortedInserter inserter(nodes_, Root, listing);
    // The scratch takes the place of kept node storage, not more memory.
    nodes_.ReleaseKept(TBucketedLines::BytesFor(survey));
    TBucketedLines buckets(survey, meter);
    TLettersListed listed;
    if (buckets.BuildInParallel(nodes_, listing, meter, listed))
        listed_ = listed;
    else
        buckets.SortAndInsert(inserter, meter);
    if (listing) listing->ReleaseSpare();
    meter.Finish();
    if (!listed_) listed_ = inserter.Listed();
    return survey.Report();
}

// --- The rules, checked --------------------------------------------------------

std::string TTrie::Verify() const {
    const std::size_t used = nodes_.UsedCount();
    std::vector<bool> reachable(used);
    reachable[Root] = true;
    // Depth first, with the word of the node on top for the description.
    struct TFrame {
        TNodeLink node;
        unsigned next;  // the next slot to look at
    };
    std::vector<TFrame> stack{{Root, 0}};
    std::string word;
    auto at = [&](TNodeLink link) { return "node " + std::to_string(link) + " \"" + word + "\""; };
    while (!stack.empty()) {
        TFrame& top = stack.back();
        const TNode& node = nodes_[top.node];
        while (top.next < kAlphabet && node.Children[top.next] == kNil) ++top.next;
        if (top.next == kAlphabet) {
            stack.pop_back();
            if (!stack.empty()) word.pop_back();
            continue;
        }
        const unsigned slot = top.next++;
        const TNodeLink parent = top.node, child = node.Children[slot];
        if (child >= used)
            return "link in the pool: " + at(parent) + " links to " + std::to_string(child) +
                   " at '" + static_cast<char>('a' + slot) + "', " + std::to_string(used) + " used";
        word.push_back(static_cast<char>('a' + slot));
        if (reachable[child]) return "one parent: " + at(child) + " is linked again";
        reachable[child] = true;
        if (nodes_[child].IsEmpty()) return "mark or child: " + at(child);
        stack.push_back({child, 0});
    }
    return nodes_.CheckPool(reachable);
}

}  // namespace wordtrie
