// The file commands of the document: an open, the words of a file merged
// with the set, and saves, with what the document keeps of each file.
#include <QByteArray>
#include <QFileInfo>
#include <algorithm>
#include <vector>

#include "SkippedLines.h"
#include "TSortedLoad.h"
#include "WordDocument.h"
#include "WordListFile.h"

namespace wordtrie {

namespace {

using TPhase = TLongJob::TPhase;
const TLongJob kOpenJob{TOutcome::TKind::Opened,
                        {{TPhase::Read, 150},
                         {TPhase::Split, 250},
                         {TPhase::Work, 980},
                         {TPhase::Work, TWorkProgress::kScale}},
                        TLongJob::TCancel::Yes};
// Reading and splitting a file of words to merge with the set, then the merge.
TLongJob FileWordsJob(TOutcome::TKind command) {
    return {command,
            {{TPhase::Read, 150}, {TPhase::Split, 250}, {TPhase::Work, TWorkProgress::kScale}},
            TLongJob::TCancel::Yes};
}
const TLongJob kAddFromJob = FileWordsJob(TOutcome::TKind::Merged);
const TLongJob kRemoveFromJob = FileWordsJob(TOutcome::TKind::Subtracted);
const TLongJob kKeepCommonJob = FileWordsJob(TOutcome::TKind::Intersected);
const TLongJob kSaveJob{TOutcome::TKind::Saved, {{TPhase::Work, TWorkProgress::kScale}}};

using TSetOperation = TWordDocument::TSetOperation;

// The proper words of `lines`, sorted by the open's own sort and without
// repeats; the lines that are no words are reported as an open reports them.
std::vector<std::string_view> SortedWords(const TStringList& lines, TLoadReport& report) {
    std::vector<std::string_view> words;
    words.reserve(lines.Count());
    for (std::size_t i = 0; i < lines.Count(); ++i) {
        const std::string_view word = lines.Get(i);
        if (IsProperWord(word)) {
            words.push_back(word);
            continue;
        }
        if (report.firstSkipped.size() < TLoadReport::kKeptIndexes)
            report.firstSkipped.push_back(i);
        ++report.skipped;
    }
    SortWords(words);
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

// The words of the sorted `set` that are in the sorted `words` (`common`),
// or that are not, into `out` in one pass; returns how many words went.
std::size_t Filter(const TStringList& set, const std::vector<std::string_view>& words, bool common,
                   TStringList& out) {
    out.Reserve(set.Count(), set.TotalBytes());
    std::size_t j = 0;
    for (std::size_t i = 0; i < set.Count(); ++i) {
        const std::string_view word = set.Get(i);
        while (j < words.size() && words[j] < word) ++j;
        if ((j < words.size() && words[j] == word) == common) out.Add(word);
    }
    return set.Count() - out.Count();
}
// What the user is told of the lines of `lines` that `report` skipped;
// `opened`: the lines were the file opened.
TNotice Skipped(const TLoadReport& report, const TStrings& lines, bool opened) {
    TNotice skipped(TNotice::TKind::SkippedLines);
    skipped.skipped = report.skipped;
    skipped.opened = opened;
    for (std::size_t index : report.firstSkipped)
        skipped.firstSkipped.push_back({index + 1, Readable(lines.Get(index))});
    return skipped;
}
}  // namespace

bool TWordDocument::CurrentFileChangedOutside() const {
    if (currentFile_.isEmpty()) return false;
    const std::optional<TFileStamp> now = StampOf(currentFile_);
    if (!now) return false;
    const auto known = stamps_.constFind(currentFile_);
    return known == stamps_.cend() || *known != *now;
}

std::uint64_t TWordDocument::ReadableBytes() const {
    const std::optional<std::uint64_t> room = memory_.RoomBytes();
    return room ? TMemoryBudget::SpendableBytes(*room) : UINT64_MAX;
}
void TWordDocument::Open(const QString& path) {
    LimitNodesToMemory();
    // The file's lines go to a list of their own: the listing shows the set
    // as it was until the new one is built, and after a cancel or a failure
    // the set is built again from it.
    TTextLines lines;   // split where the file was read into
    TStringList shown;  // the new set's listing, built with it
    TLoadReport report;
    TFileStamp stamp;
    try {
        host_.RunLong(kOpenJob, [&](TWorkProgress& progress) {
            // Read all before changing anything: a failing read changes
            // nothing.
            QByteArray bytes = ReadWordListFile(path, ReadableBytes(), &stamp);
            const auto ahead = trie_->PrepareLoad(static_cast<std::size_t>(bytes.size()));
            progress.Next();
            if (progress.Cancelled()) throw TCancelled();
            lines.Take(std::move(bytes));
            progress.Next();
            if (progress.Cancelled()) throw TCancelled();
            AllOrNothing(
                [&] {
                    report = trie_->LoadFrom(lines, &progress, &shown);
                    CheckCapacity(shown.Count(), shown.TotalBytes());
                    // Until the listing changes, a cancel can still undo it;
                    // past here none is taken.
                    progress.Next();
                    if (!progress.Settle()) throw TCancelled();
                },
                [&] {
                    lines.Clear();
                    shown.Clear();
                });
        });
    } catch (const TCancelled&) {
        return;  // the set, the listing and the current file as before
    } catch (...) {
        AfterFailedWork();
        throw;
    }
    stamps_.insert(path, stamp);
    const TNotice skipped = Skipped(report, lines, true);
    lines.Clear();
    // Saving to the file would drop the skipped lines from it: then the next
    // save asks for a name instead.
    Replaced(shown, TLineChange::Reset(), report.skipped == 0 ? path : QString(),
             TCommandKind::Opened, true);
    // Closing loses nothing the file does not hold, skipped lines or not.
    Kept();
    Report({TCommandKind::Opened});
    if (report.skipped > 0) host_.Tell(skipped);
}

void TWordDocument::AddFrom(const QString& path) {
    Merge(path, TSetOperation::Union);
}

void TWordDocument::RemoveFrom(const QString& path) {
    Merge(path, TSetOperation::Difference);
}

void TWordDocument::KeepCommon(const QString& path) {
    Merge(path, TSetOperation::Intersection);
}

void TWordDocument::Merge(const QString& path, TSetOperation operation) {
    LimitNodesToMemory();
    const bool add = operation == TSetOperation::Union;
    TStringList merged;  // the new set's listing
    TNotice skipped(TNotice::TKind::SkippedLines);
    std::size_t changed = 0;
    try {
        host_.RunLong(add                                      ? kAddFromJob
                      : operation == TSetOperation::Difference ? kRemoveFromJob
                                                               : kKeepCommonJob,
                      [&](TWorkProgress& progress) {
                          QByteArray bytes = ReadWordListFile(path, ReadableBytes());
                          progress.Next();
                          if (progress.Cancelled()) throw TCancelled();
                          TStringList lines;
                          AppendLines(View(bytes), lines);
                          bytes = QByteArray();
                          progress.Next();
                          if (progress.Cancelled()) throw TCancelled();
                          TLoadReport report;
                          changed = add ? Unite(lines, report, progress, merged)
                                        : Sift(lines, report, operation, progress, merged);
                          skipped = Skipped(report, lines, false);
                      });
    } catch (const TCancelled&) {
        return;
    } catch (...) {
        AfterFailedWork();
        throw;
    }
    const TCommandKind command = add ? TCommandKind::Merged
                                 : operation == TSetOperation::Difference
                                     ? TCommandKind::Subtracted
                                     : TCommandKind::Intersected;
    const TLineChange change = add ? TLineChange::Reset() : TLineChange::Shrunk();
    if (changed > 0)
        Replaced(merged, change, currentFile_, command, true);
    else
        host_.Listed(change);  // the same set: no step
    Report({command, {}, changed});
    if (skipped.skipped > 0) host_.Tell(skipped);
    if (!add) {
        TNotice removed(TNotice::TKind::WordsRemoved);
        removed.count = changed;
        host_.Tell(removed);
    }
}

std::size_t TWordDocument::Unite(TStringList& lines, TLoadReport& report, TWorkProgress& progress,
                                 TStringList& merged) {
    // The file's lines and then the set's, loaded as an open loads them, on
    // all cores: faster than a merge after a sort of the file on one. All or
    // nothing, as an open. The set's own lines are all words: what is
    // skipped is the file's.
    const TStringList& set = listing_.AsList();
    lines.ReserveMore(set.Count(), set.TotalBytes());
    for (std::size_t i = 0; i < set.Count(); ++i) lines.Add(set.Get(i));
    AllOrNothing(
        [&] {
            report = trie_->LoadFrom(lines, &progress, &merged);
            CheckCapacity(merged.Count(), merged.TotalBytes());
            if (!progress.Settle()) throw TCancelled();
        },
        [&] {
            lines.Clear();
            merged.Clear();
        });
    return merged.Count() - set.Count();
}

std::size_t TWordDocument::Sift(TStringList& lines, TLoadReport& report, TSetOperation operation,
                                TWorkProgress& progress, TStringList& kept) {
    const std::size_t gone = Filter(listing_.AsList(), SortedWords(lines, report),
                                    operation == TSetOperation::Intersection, kept);
    CheckCapacity(kept.Count(), kept.TotalBytes());
    if (progress.Cancelled()) throw TCancelled();
    // All the file's words or none: out of memory half way, the set comes
    // back as it was.
    if (gone > 0) BuildSet(kept, &progress);
    return gone;
}

void TWordDocument::Save(const QString& path) {
    Write(path, false);
}

void TWordDocument::SaveCopy(const QString& path) {
    Write(path, true);
}

void TWordDocument::Write(const QString& path, bool copy) {
    LimitNodesToMemory();
    // A copy over the current file itself is a save of it.
    const QString target = QFileInfo(path).canonicalFilePath();
    const bool toCurrent = !currentFile_.isEmpty() && !target.isEmpty() &&
                           target == QFileInfo(currentFile_).canonicalFilePath();
    TFileStamp written;
    const auto saved = [&] {
        stamps_.insert(path, written);
        if (toCurrent) stamps_.insert(currentFile_, written);
        if (!copy || toCurrent) Kept();
    };
    // Only read meanwhile, as the view paints it.
    try {
        host_.RunLong(kSaveJob, [&](TWorkProgress& progress) {
            WriteWordListFile(path, listing_, TTemporaryKind::UnnamedWherePossible, &progress,
                              &written);
        });
    } catch (const TSaveUnconfirmed&) {
        saved();  // the file holds the set, as far as the system tells
        throw;
    }
    saved();
    Report({TCommandKind::Saved});
}
}  // namespace wordtrie
