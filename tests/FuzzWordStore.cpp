// libFuzzer target: the input is a program of operations on a trie and on a
// std::set model; any difference, or any sanitizer report, is a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "SetModel.h"
#include "TStrings.h"
#include "UTrie.h"

using namespace wordtrie;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void CompareWithModel(const TTrie& trie, const model::TSetModel& model) {
    TStringList shown;
    trie.ShowIn(shown);
    Check(shown.ToVector() == model.Listing());
    Check(trie.NodeCount() == model.NodeCount());
    if (const std::string broken = trie.Verify(); !broken.empty()) {
        std::fprintf(stderr, "%s\n", broken.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TTrie trie;
    model::TSetModel model;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Each record: one operation byte, then a word up to the next '\n'.
    while (!input.empty()) {
        const unsigned char op = static_cast<unsigned char>(input[0]) % 7;
        input.remove_prefix(1);
        const std::size_t end = std::min(input.find('\n'), input.size());
        const std::string word(input.substr(0, end));
        input.remove_prefix(std::min(end + 1, input.size()));
        switch (op) {
            case 0:
                trie.Add(word);
                model.Add(word);
                break;
            case 1:
                Check(trie.Delete(word) == model.Delete(word));
                break;
            case 2:
                trie.FindWords();
                model.FindWords();
                break;
            case 3:
                trie.Clear();
                model.Clear();
                break;
            case 4:
                Check(trie.Contains(word) == model.Contains(word));
                break;
            default: {
                // The word's bytes as lines, split at '|'.
                TStringList lines;
                std::string_view rest(word);
                for (;;) {
                    const std::size_t bar = rest.find('|');
                    lines.Add(rest.substr(0, bar));
                    if (bar == std::string_view::npos) break;
                    rest.remove_prefix(bar + 1);
                }
                Check(trie.LoadFrom(lines).skipped == model.LoadFrom(lines));
                break;
            }
        }
        CompareWithModel(trie, model);
    }
    return 0;
}
