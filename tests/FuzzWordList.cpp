// libFuzzer target: the input is the bytes of a word list file. They go the
// way an opened file goes (read into lines, loaded into the trie, listed
// again) and then out as a saved file and back in; every step is checked
// against the model, and any difference, or any sanitizer report, is a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "SetModel.h"
#include "TStrings.h"
#include "UTrie.h"

using namespace wordtrie;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckRules(const TTrie& trie) {
    if (const std::string broken = trie.Verify(); !broken.empty()) {
        std::fprintf(stderr, "%s\n", broken.c_str());
        std::abort();
    }
}

// Opens `bytes` on a trie that already holds `before`, as the window does.
void OpenAndSave(std::string_view bytes, const std::vector<std::string>& before) {
    TTrie trie;
    model::TSetModel model;
    for (const std::string& w : before) {
        trie.Add(w);
        model.Add(w);
    }
    CheckRules(trie);

    TStringList lines;
    AppendLines(bytes, lines);
    const std::vector<std::string> expectedLines = model::SplitLines(bytes);
    Check(lines.ToVector() == expectedLines);
    // The same lines split where the text lies, and the same load from them.
    {
        TTextLines inPlace;
        inPlace.Take(std::string(bytes));
        Check(inPlace.Count() == expectedLines.size());
        for (std::size_t i = 0; i < inPlace.Count(); ++i) Check(inPlace.Get(i) == expectedLines[i]);
        TTrie fromPlace;
        model::TSetModel fresh;
        Check(fromPlace.LoadFrom(inPlace).skipped == fresh.LoadFrom(expectedLines));
        CheckRules(fromPlace);
        TStringList listed;
        fromPlace.ShowIn(listed);
        Check(listed.ToVector() == fresh.Listing());
    }

    const TLoadReport report = trie.LoadFrom(lines);
    CheckRules(trie);
    Check(report.skipped == model.LoadFrom(expectedLines));
    // The report names the first improper lines, in order.
    std::vector<std::size_t> firstImproper;
    for (std::size_t i = 0;
         i < expectedLines.size() && firstImproper.size() < TLoadReport::kKeptIndexes; ++i)
        if (!model::IsProper(expectedLines[i])) firstImproper.push_back(i);
    Check(report.firstSkipped == firstImproper);

    TStringList view;
    view.Add("stale line");  // ShowIn must empty the list first
    trie.ShowIn(view);
    Check(view.ToVector() == model.Listing());
    Check(trie.NodeCount() == model.NodeCount());

    // Saved and opened again: the same set, nothing skipped, and the same
    // bytes when saved once more.
    const std::string saved = JoinLines(view);
    Check(saved == model.Text());
    TStringList reread;
    AppendLines(saved, reread);
    TTrie second;
    Check(second.LoadFrom(reread).skipped == 0);
    CheckRules(second);
    TStringList secondView;
    second.ShowIn(secondView);
    Check(secondView.ToVector() == model.Listing());
    Check(JoinLines(secondView) == saved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    OpenAndSave(bytes, {});
    // The empty word stays through an open; other words do not.
    OpenAndSave(bytes, {"", "sky", "zzz"});
    return 0;
}
