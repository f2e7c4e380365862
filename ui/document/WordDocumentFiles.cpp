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

const TLongJob kOpenJob{{{QStringLiteral("Чтение файла…"), 150},
                         {QStringLiteral("Разбор строк…"), 250},
                         {QStringLiteral("Загрузка слов…"), 980},
                         {QStringLiteral("Загрузка слов…"), TWorkProgress::kScale}},
                        TLongJob::TCancel::Yes,
                        QStringLiteral("Отмена загрузки…")};
// Reading and splitting a file of words to add or remove, then the words.
TLongJob FileWordsJob(const QString& label) {
    return {{{QStringLiteral("Чтение файла…"), 150},
             {QStringLiteral("Разбор строк…"), 250},
             {label, TWorkProgress::kScale}},
            TLongJob::TCancel::Yes,
            QStringLiteral("Возврат набора слов…")};
}
const TLongJob kAddFromJob = FileWordsJob(QStringLiteral("Добавление слов…"));
const TLongJob kRemoveFromJob = FileWordsJob(QStringLiteral("Удаление слов…"));
const TLongJob kKeepCommonJob = FileWordsJob(QStringLiteral("Отбор общих слов…"));
const TLongJob kSaveJob{{{QStringLiteral("Сохранение файла…"), TWorkProgress::kScale}}};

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

// The sorted `set` and sorted `words` merged in one pass into `out` by
// `operation`; returns how many words came in or went.
std::size_t MergeSorted(const TStringList& set, const std::vector<std::string_view>& words,
                        TSetOperation operation, TStringList& out) {
    const bool keepSet = operation != TSetOperation::Intersection;
    std::size_t changed = 0;
    out.Reserve(set.Count() + (operation == TSetOperation::Union ? words.size() : 0),
                set.TotalBytes());
    std::size_t i = 0, j = 0;
    while (i < set.Count() || j < words.size()) {
        const int order = i == set.Count()    ? 1
                          : j == words.size() ? -1
                                              : set.Get(i).compare(words[j]);
        if (order < 0) {  // in the set alone
            if (keepSet) out.Add(set.Get(i));
            changed += keepSet ? 0 : 1;
            ++i;
        } else if (order > 0) {  // in the file alone
            if (operation == TSetOperation::Union) {
                out.Add(words[j]);
                ++changed;
            }
            ++j;
        } else {  // in both
            if (operation != TSetOperation::Difference) out.Add(set.Get(i));
            changed += operation == TSetOperation::Difference ? 1 : 0;
            ++i, ++j;
        }
    }
    return changed;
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
    TNotice skipped(TNotice::TKind::SkippedLines);
    skipped.skipped = report.skipped;
    for (std::size_t index : report.firstSkipped)
        skipped.firstSkipped.push_back({index + 1, Readable(lines.Get(index))});
    lines.Clear();
    // Saving to the file would drop the skipped lines from it: then the next
    // save asks for a name instead.
    Edited([&] { listing_.Swap(shown); }, report.skipped == 0 ? path : QString(),
           TLineChange::Reset(), TCommand::Opened);
    // Closing loses nothing the file does not hold, skipped lines or not.
    Kept();
    Report({TCommand::Opened});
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
    TStringList lines;
    TStringList merged;  // the new set's listing
    TLoadReport report;
    std::size_t changed = 0;
    try {
        host_.RunLong(add                                      ? kAddFromJob
                      : operation == TSetOperation::Difference ? kRemoveFromJob
                                                               : kKeepCommonJob,
                      [&](TWorkProgress& progress) {
                          QByteArray bytes = ReadWordListFile(path, ReadableBytes());
                          progress.Next();
                          if (progress.Cancelled()) throw TCancelled();
                          AppendLines(View(bytes), lines);
                          bytes = QByteArray();
                          progress.Next();
                          if (progress.Cancelled()) throw TCancelled();
                          // All the file's words or none: out of memory half
                          // way, the set comes back as it was.
                          AllOrNothing(
                              [&] {
                                  changed =
                                      MergeSorted(listing_.AsList(), SortedWords(lines, report),
                                                  operation, merged);
                                  CheckCapacity(merged.Count(), merged.TotalBytes());
                                  if (progress.Cancelled()) throw TCancelled();
                                  if (changed > 0) LoadListing(merged, &progress);
                                  if (!progress.Settle()) throw TCancelled();
                              },
                              [&] {
                                  lines.Clear();
                                  merged.Clear();
                              });
                      });
    } catch (const TCancelled&) {
        return;
    } catch (...) {
        AfterFailedWork();
        throw;
    }
    TNotice skipped(TNotice::TKind::SkippedLines);
    skipped.skipped = report.skipped;
    skipped.opened = false;
    for (std::size_t index : report.firstSkipped)
        skipped.firstSkipped.push_back({index + 1, Readable(lines.Get(index))});
    lines.Clear();
    const TCommand command = add                                      ? TCommand::Merged
                             : operation == TSetOperation::Difference ? TCommand::Subtracted
                                                                      : TCommand::Intersected;
    const TLineChange change = add ? TLineChange::Reset() : TLineChange::Shrunk();
    if (changed > 0)
        Edited([&] { listing_.Swap(merged); }, currentFile_, change, command);
    else
        host_.Listed(change);  // the same set: no step
    Report({command, {}, changed});
    if (report.skipped > 0) host_.Tell(skipped);
    if (!add) {
        TNotice removed(TNotice::TKind::WordsRemoved);
        removed.count = changed;
        host_.Tell(removed);
    }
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
    Report({TCommand::Saved});
}
}  // namespace wordtrie
