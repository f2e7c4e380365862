// The word store's operations on real and generated word lists, next to the
// same work done with std::set<std::string>.
#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <string>

#include "BenchData.h"
#include "TStrings.h"
#include "UTrie.h"

using namespace wordtrie;

namespace {

// Reads each word list on first use and keeps it for the rest of the process, so the file read
// never lands in a timed loop; `set` is the benchmark argument, 0 or 1, and picks both the file
// and the cache slot.
const TStringList& Lines(int set) {
    static const char* const kFiles[] = {"words-430k.txt", "words-2m.txt"};
    static std::unique_ptr<TStringList> lists[2];
    if (!lists[set]) {
        lists[set] = std::make_unique<TStringList>();
        AppendLines(bench::ReadDataFile(kFiles[set]), *lists[set]);
    }
    return *lists[set];
}

// Items are iterations times lines, so the reported rate is lines per second; for example, 5
// iterations over 430k lines count as 2.15M items.
void Label(benchmark::State& state, const TStringList& lines) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.Count()));
    state.SetLabel(std::to_string(lines.Count()) + " lines");
}

using SetModel = std::set<std::string>;

// Clearing first makes each repeated load in BM_SetLoad start from empty; duplicate lines collapse
// into one entry.
void LoadSet(SetModel& set, const TStringList& lines) {
    set.clear();
    for (std::size_t i = 0; i < lines.Count(); ++i) set.emplace(lines.Get(i));
}

// Copies out in the set's sorted order, the baseline against ShowIn.
void ShowSet(const SetModel& set, TStrings& out) {
    out.Clear();
    for (const auto& w : set) out.Add(w);
}

// These two overloads let TimeOnFilled fill either store through the same call.
void Fill(TTrie& trie, const TStringList& lines) {
    trie.LoadFrom(lines);
}
void Fill(SetModel& set, const TStringList& lines) {
    LoadSet(set, lines);
}

// Times `work` on a new store filled, untimed, before each run.
template <typename Store, typename Work>
void TimeOnFilled(benchmark::State& state, Work work) {
    const TStringList& lines = Lines(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Making and filling the store stay outside the timer, so each run measures only `work` on
        // a full store.
        state.PauseTiming();
        auto store = std::make_unique<Store>();
        Fill(*store, lines);
        state.ResumeTiming();
        work(store);
        // The store is freed untimed here; when `work` has already reset it, this does nothing.
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    Label(state, lines);
}

// --- Trie --------------------------------------------------------------------------

void BM_TrieLoadFrom(benchmark::State& state) {
    const TStringList& lines = Lines(static_cast<int>(state.range(0)));
    TTrie trie;
    // Each iteration loads into the trie the previous one filled; the node count is read from the
    // last load.
    for (auto _ : state) trie.LoadFrom(lines);
    state.counters["nodes"] = static_cast<double>(trie.NodeCount());
    Label(state, lines);
}

void BM_TrieInsertIntoNew(benchmark::State& state) {
    const TStringList& lines = Lines(static_cast<int>(state.range(0)));
    // Only the Add calls are timed; creating and freeing the trie are paused.
    for (auto _ : state) {
        state.PauseTiming();
        auto trie = std::make_unique<TTrie>();
        state.ResumeTiming();
        for (std::size_t i = 0; i < lines.Count(); ++i) trie->Add(lines.Get(i));
        state.PauseTiming();
        trie.reset();
        state.ResumeTiming();
    }
    Label(state, lines);
}

void BM_TrieShowIn(benchmark::State& state) {
    const TStringList& lines = Lines(static_cast<int>(state.range(0)));
    TTrie trie;
    trie.LoadFrom(lines);
    TStringList out;
    // The same `out` list is reused by every iteration.
    for (auto _ : state) trie.ShowIn(out);
    Label(state, lines);
}

void BM_TrieFindWords(benchmark::State& state) {
    TimeOnFilled<TTrie>(state, [](auto& trie) { trie->FindWords(); });
}

void BM_TrieClear(benchmark::State& state) {
    TimeOnFilled<TTrie>(state, [](auto& trie) { trie->Clear(); });
}

void BM_TrieDestroy(benchmark::State& state) {
    TimeOnFilled<TTrie>(state, [](auto& trie) { trie.reset(); });
}

// --- std::set baseline ------------------------------------------------------------------

void BM_SetLoad(benchmark::State& state) {
    const TStringList& lines = Lines(static_cast<int>(state.range(0)));
    SetModel set;
    for (auto _ : state) LoadSet(set, lines);
    Label(state, lines);
}

void BM_SetShow(benchmark::State& state) {
    const TStringList& lines = Lines(static_cast<int>(state.range(0)));
    SetModel set;
    LoadSet(set, lines);
    TStringList out;
    for (auto _ : state) ShowSet(set, out);
    Label(state, lines);
}

void BM_SetFindWords(benchmark::State& state) {
    // The set's counterpart removes every word containing an a, o or e.
    TimeOnFilled<SetModel>(state, [](auto& set) {
        std::erase_if(
            *set, [](const std::string& w) { return w.find_first_of("aoe") != std::string::npos; });
    });
}

// The reset inside the timed region is the work, so only destruction is measured.
void BM_SetDestroy(benchmark::State& state) {
    TimeOnFilled<SetModel>(state, [](auto& set) { set.reset(); });
}

}  // namespace

// Argument: 0 = the 430k dictionary words, 1 = 2M generated words.
#define WORD_SETS(bm) BENCHMARK(bm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)
// Every benchmark runs on both word sets with five fixed iterations, reported in milliseconds.
WORD_SETS(BM_TrieLoadFrom);
WORD_SETS(BM_TrieInsertIntoNew);
WORD_SETS(BM_TrieShowIn);
WORD_SETS(BM_TrieFindWords);
WORD_SETS(BM_TrieClear);
WORD_SETS(BM_TrieDestroy);
WORD_SETS(BM_SetLoad);
WORD_SETS(BM_SetShow);
WORD_SETS(BM_SetFindWords);
WORD_SETS(BM_SetDestroy);

BENCHMARK_MAIN();
