// libFuzzer target: the input is a program of operations on a trie and on a
// std::set model; any difference, or any sanitizer report, is a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "TStrings.h"
#include "UTrie.h"

using namespace wordtrie;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void CompareWithModel(const TTrie& trie, const std::set<std::string>& model) {
    TStringList shown;
    trie.ShowIn(shown);
    Check(shown.Count() == model.size());
    std::size_t i = 0;
    for (const auto& w : model) Check(shown.Get(i++) == w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TTrie trie;
    std::set<std::string> model;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Each record: one operation byte, then a word up to the next '\n'.
    while (!input.empty()) {
        const unsigned char op = static_cast<unsigned char>(input[0]) % 6;
        input.remove_prefix(1);
        const std::size_t end = std::min(input.find('\n'), input.size());
        const std::string word(input.substr(0, end));
        input.remove_prefix(std::min(end + 1, input.size()));
        switch (op) {
            case 0:
                trie.Add(word);
                if (IsProperWord(word)) model.insert(word);
                break;
            case 1: {
                bool path = word.empty();
                if (IsProperWord(word))
                    for (const auto& w : model)
                        path = path || std::string_view(w).starts_with(word);
                Check(trie.Delete(word) == path);
                if (path) model.erase(word);
                break;
            }
            case 2:
                trie.FindWords();
                std::erase_if(model, [](const std::string& w) {
                    return w.find_first_of("aoe") != std::string::npos;
                });
                break;
            case 3: {
                trie.Clear();
                const bool hadEmpty = model.contains("");
                model.clear();
                if (hadEmpty) model.insert("");
                break;
            }
            default: {
                // The word's bytes as lines, split at '|'.
                TStringList lines;
                const bool hadEmpty = model.contains("");
                model.clear();
                if (hadEmpty) model.insert("");
                std::size_t skipped = 0;
                std::string_view rest(word);
                for (;;) {
                    const std::size_t bar = rest.find('|');
                    const std::string line(rest.substr(0, bar));
                    lines.Add(line);
                    if (IsProperWord(line))
                        model.insert(line);
                    else
                        ++skipped;
                    if (bar == std::string_view::npos) break;
                    rest.remove_prefix(bar + 1);
                }
                Check(trie.LoadFrom(lines).skipped == skipped);
                break;
            }
        }
        CompareWithModel(trie, model);
    }
    return 0;
}
