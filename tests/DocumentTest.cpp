// The word document without any widget: every command against the set
// model, with undo and redo, and what the host hears.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ListingCheck.h"
#include "SetModel.h"
#include "WordDocument.h"

namespace wordtrie {
namespace {

using TKind = TNotice::TKind;

// Runs long work at once, on the calling thread, and records the rest.
class TTestHost final : public TDocumentHost {
public:
    // Collects the end of each step of the job into the progress object, then runs the work at
    // once on this thread. When a test has set cancelNext, the progress is cancelled before the
    // work starts, so the job meets the cancel at its first check. The exchange clears the flag,
    // so only the next long job is cancelled.
    void RunLong(const TLongJob& job, const std::function<void(TWorkProgress&)>& work) override {
        QVector<int> ends;
        for (const TLongJob::TStep& step : job.steps) ends << step.end;
        TWorkProgress progress(ends);
        // The user's «Отмена» as soon as the box is there.
        if (std::exchange(cancelNext, false)) progress.Cancel();
        work(progress);
    }
    // Each listing change is kept twice: its kind alone, so a test can count how many times the
    // listing was shown, and in full, so a test can check its word and line.
    void Listed(const TLineChange& change) override {
        changes.push_back(change.Kind());
        told.push_back(change);
    }
    // Every notice kind is appended, and the last notice is kept whole for its counts and skipped
    // lines. A SkippedLines notice is also kept apart, because a difference or intersection tells
    // WordsRemoved after it, and that would hide it from lastNotice.
    void Tell(const TNotice& notice) override {
        notices.push_back(notice.kind);
        lastNotice = notice;
        if (notice.kind == TKind::SkippedLines) skipped = notice;
    }
    // Outcomes are the per-command reports; a test clears the vector before each command and
    // expects exactly one entry.
    void Did(const TOutcome& outcome) override { outcomes.push_back(outcome); }

    // One-shot: RunLong resets it after it cancels a single job.
    bool cancelNext = false;
    std::vector<TLineChange::TKind> changes;
    std::vector<TLineChange> told;
    std::vector<TKind> notices;
    // Needs a starting value only; tests read it after a notice has been told.
    TNotice lastNotice = TKind::NoWord;
    std::vector<TOutcome> outcomes;
    // Holds the last SkippedLines notice until a test takes it with std::exchange, so each case
    // sees only its own.
    std::optional<TNotice> skipped;
};

// The listing as the view would show it, one string per line, in the order the listing holds them.
std::vector<std::string> Shown(const TWordDocument& document) {
    return document.Listing().AsList().ToVector();
}

class DocumentTest : public ::testing::Test {
protected:
    // Writes the bytes under the given name in the temporary folder and returns the path. Truncate
    // lets a test rewrite the same name, such as words.txt, with each case's text. An open failure
    // is only an expectation failure, so the path is still returned.
    QString File(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(dir.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    // Members are built in declaration order, so the folder, the listing and the host exist before
    // the document takes the listing and host by reference, and they outlive it.
    QTemporaryDir dir;
    TPlainListing listing;
    TTestHost host;
    TWordDocument document{listing, host};
};

// Each case uses its own host, listing and document, so no notice, listing change or undo step
// carries over from one typed string to the next.
TEST_F(DocumentTest, TypedWordsAreTrimmedAndChecked) {
    struct TCase {
        const char* typed;
        std::vector<TKind> notices;
        std::vector<std::string> shown;
    };
    const TCase cases[] = {
        {"  cat\t", {}, {"cat"}},         {"", {TKind::NoWord}, {}},
        {" \t\r\n", {TKind::NoWord}, {}}, {"Cat", {TKind::NotLatin}, {}},
        {"a b", {TKind::NotLatin}, {}},   {"слово", {TKind::NotLatin}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.typed);
        TTestHost fresh;
        TPlainListing lines;
        TWordDocument doc(lines, fresh);
        doc.Add(QString::fromUtf8(c.typed));
        EXPECT_EQ(fresh.notices, c.notices);
        EXPECT_EQ(Shown(doc), c.shown);
        // Every command ends with the listing shown again, a refused word too.
        EXPECT_EQ(fresh.changes.size(), 1u);
        // Only an accepted word makes an undo step; a NoWord or NotLatin refusal leaves the
        // history empty.
        EXPECT_EQ(doc.History().CanUndo(), c.notices.empty());
    }
}

// A beginning of the set's word ("ca"), another word ("cow") and a longer word ("cats") all count
// as absent: only the whole word "cat" is in the set.
TEST_F(DocumentTest, DeleteTellsOfAWordNotInTheSet) {
    document.Add("cat");
    for (const char* word : {"ca", "cow", "cats"}) {
        host.notices.clear();
        document.Delete(word);
        EXPECT_EQ(host.notices, std::vector<TKind>{TKind::NotFound}) << word;
    }
    EXPECT_EQ(Shown(document), std::vector<std::string>{"cat"});
    EXPECT_EQ(document.History().UndoCount(), 1u);  // the missing words made no step
}

// The first open is the one history step; the second is cancelled inside its long job.
TEST_F(DocumentTest, ACancelledOpenChangesNothing) {
    const QString first = File("first.txt", "dog\ncat\n");
    document.Open(first);
    host.cancelNext = true;
    const auto changes = host.changes.size();
    document.Open(File("second.txt", "sky\nfly\n"));
    EXPECT_EQ(Shown(document), (std::vector<std::string>{"cat", "dog"}));
    EXPECT_TRUE(document.Trie().Contains("dog") && !document.Trie().Contains("sky"));
    EXPECT_EQ(document.CurrentFile(), first);
    EXPECT_EQ(document.History().UndoCount(), 1u);
    // No Listed call was made: the cancelled open did not even redraw the listing.
    EXPECT_EQ(host.changes.size(), changes);
}

TEST_F(DocumentTest, AnOpenThatSkipsLinesForgetsTheFileAndUndoBringsItBack) {
    const QString good = File("good.txt", "dog\n");
    document.Open(good);
    const QString odd = File("odd.txt", "cat\nCat\nc t\n");
    document.Open(odd);
    EXPECT_EQ(host.notices, std::vector<TKind>{TKind::SkippedLines});
    EXPECT_EQ(host.lastNotice.skipped, 2u);
    ASSERT_EQ(host.lastNotice.firstSkipped.size(), 2);
    EXPECT_EQ(host.lastNotice.firstSkipped[0].number, 2u);
    EXPECT_EQ(host.lastNotice.firstSkipped[1].text, QStringLiteral("c t"));
    EXPECT_EQ(Shown(document), std::vector<std::string>{"cat"});
    EXPECT_TRUE(document.CurrentFile().isEmpty());
    // Undo brings back the earlier set and the file name together.
    document.Undo();
    EXPECT_EQ(Shown(document), std::vector<std::string>{"dog"});
    EXPECT_EQ(document.CurrentFile(), good);
}

TEST_F(DocumentTest, AFailedReadChangesNothing) {
    document.Add("cat");
    const auto changes = host.changes.size();
    // The folder in the path does not exist, so the read throws before any word is loaded.
    EXPECT_THROW(document.Open(QDir(dir.path()).filePath("missing/none.txt")), std::exception);
    EXPECT_EQ(Shown(document), std::vector<std::string>{"cat"});
    EXPECT_EQ(host.changes.size(), changes);  // the listing was not touched
    EXPECT_EQ(document.History().UndoCount(), 1u);
}

// The open of small.txt and the Add of "emu" make two steps, and the set differs from the file
// that was opened.
TEST_F(DocumentTest, ALoadOutOfMemoryChangesNothing) {
    const QString small = File("small.txt", "cat\n");
    document.Open(small);
    document.Add("emu");
    QByteArray big;
    // 26 × 26 = 676 distinct three-letter words, each starting with "w".
    for (char a = 'a'; a <= 'z'; ++a)
        for (char b = 'a'; b <= 'z'; ++b) big += QByteArray("w") + a + b + "\n";
    document.SetMemoryBudget(TMemoryBudget::ForNodes(300));
    const auto changes = host.changes.size();
    EXPECT_THROW(document.Open(File("big.txt", big)), std::bad_alloc);
    // The set, its listing, the file and the history as before the open.
    TStringList fresh;
    // The set is listed anew from the trie, so the test also proves the trie itself, and not only
    // the listing, is back to cat and emu.
    document.Trie().ShowIn(fresh);
    EXPECT_EQ(fresh.ToVector(), (std::vector<std::string>{"cat", "emu"}));
    EXPECT_EQ(Shown(document), fresh.ToVector());
    EXPECT_EQ(host.changes.size(), changes);
    EXPECT_EQ(document.CurrentFile(), small);
    // Still modified because of the Add after the open; one Undo returns to the opened set, and
    // the flag drops.
    EXPECT_TRUE(document.IsModified());
    EXPECT_EQ(document.History().UndoCount(), 2u);
    document.Undo();
    EXPECT_EQ(Shown(document), std::vector<std::string>{"cat"});
    EXPECT_FALSE(document.IsModified());
}

// The empty set the document began with is nobody's words: undone back to
// it, nothing is unsaved; any other set that no file holds is.
TEST_F(DocumentTest, UndoBackToTheEmptyStartIsNoChange) {
    // Before any command the empty set counts as unmodified.
    EXPECT_FALSE(document.IsModified());
    document.Add("sky");
    EXPECT_TRUE(document.IsModified());
    document.Undo();
    EXPECT_FALSE(document.IsModified());
    document.Redo();
    EXPECT_TRUE(document.IsModified());
    // The open replaces {sky} with {cat} and matches its file, so an undo from there returns to an
    // unsaved set.
    document.Open(File("a.txt", "cat\n"));
    document.Undo();  // back to sky
    EXPECT_TRUE(document.IsModified());
    document.Undo();  // back to the start
    EXPECT_FALSE(document.IsModified());
    document.Clear();  // the same empty set, but a command's
    EXPECT_FALSE(document.IsModified());
}

// A listing past what the view holds is refused with the memo's words, and
// the set stays; the capacity counts the set as listed, each word with its
// CR LF, not the file's bytes.
TEST(DocumentCapacityTest, TheListingNotTheFileIsMeasured) {
    // The lambda writes a file in this test's own temporary folder, as DocumentTest::File does for
    // the fixture.
    QTemporaryDir dir;
    const auto file = [&](const char* name, const QByteArray& text) {
        const QString path = QDir(dir.path()).filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        return path;
    };
    // "cat" and "emu" listed: 10 bytes.
    TPlainListing listing(10);
    TTestHost host;
    TWordDocument document(listing, host);
    QByteArray repeats;
    // The file holds 8000 bytes, but the set is only cat and emu. Listed as "cat\r\n" and
    // "emu\r\n" that is 5 + 5 = 10 bytes, exactly the capacity, so the open is accepted.
    for (int i = 0; i < 1000; ++i) repeats += "cat\nemu\n";
    document.Open(file("repeats.txt", repeats));
    EXPECT_EQ(Shown(document), (std::vector<std::string>{"cat", "emu"}));
    try {
        // "a" would add "a\r\n", 3 bytes, for 13 in all, past the 10 allowed.
        document.Add("a");
        ADD_FAILURE() << "no refusal";
    } catch (const TFileError& error) {
        EXPECT_STREQ(error.what(), "Text exceeds memo capacity");
    }
    const QString more = file("more.txt", "cat\nemu\nfly\n");
    // Opening more.txt or merging it would list cat, emu and fly: 15 bytes, refused either way
    // with TFileError.
    EXPECT_THROW(document.Open(more), TFileError);
    EXPECT_THROW(document.AddFrom(more), TFileError);
    EXPECT_EQ(Shown(document), (std::vector<std::string>{"cat", "emu"}));
    // The trie is listed anew to show the refused commands left the set itself, not just the
    // listing, at cat and emu.
    TStringList fresh;
    document.Trie().ShowIn(fresh);
    EXPECT_EQ(fresh.ToVector(), Shown(document));
    // Deleting cat frees 5 bytes and "fly\r\n" takes them back: 10 bytes again, so the Add is
    // accepted.
    document.Delete("cat");
    document.Add("fly");  // back to 10 bytes
    EXPECT_EQ(Shown(document), (std::vector<std::string>{"emu", "fly"}));
}

TEST_F(DocumentTest, WithoutMemoryForAStepTheCommandStillRuns) {
    document.Add("sky");
    document.Add("tea");
    // With a step limit of 2, neither step that follows has room in the history.
    document.History().SetStepLimit(2);
    document.FindWords();  // the listing of 7 bytes does not fit
    EXPECT_EQ(host.notices, std::vector<TKind>{TKind::UndoLost});
    EXPECT_EQ(Shown(document), std::vector<std::string>{"sky"});
    // The command ran, but the history has no step left at all: the two earlier Add steps are gone
    // too.
    EXPECT_FALSE(document.History().CanUndo());
    document.Add("fly");  // a word of 3 bytes does not fit either
    EXPECT_EQ(host.notices.back(), TKind::UndoLost);
    EXPECT_EQ(Shown(document), (std::vector<std::string>{"fly", "sky"}));
    // The largest std::size_t lifts the limit.
    document.History().SetStepLimit(static_cast<std::size_t>(-1));
    document.Clear();  // the history starts again
    // Clear is the only step in the new history, so one Undo returns to the set Clear replaced.
    document.Undo();
    EXPECT_EQ(Shown(document), (std::vector<std::string>{"fly", "sky"}));
}

// What each command tells it did, for a screen reader to say.
// One notice per change, with the line of the word it changed: the view
// shows that line and searches for nothing.
TEST_F(DocumentTest, EachChangeTellsItsLine) {
    using L = TLineChange::TKind;
    // The cases run in order on one document that starts from these three words; each case's
    // listing is the next case's start.
    document.Open(File("three.txt", "cat\ndog\nemu\n"));
    struct TCase {
        const char* what;
        std::function<void()> command;
        L kind;
        std::string word;
        std::size_t line;
        std::vector<std::string> shown;
    };
    const TCase cases[] = {
        {"add between",
         [&] { document.Add("cow"); },
         L::Inserted,
         "cow",
         1,
         {"cat", "cow", "dog", "emu"}},
        {"add first",
         [&] { document.Add("ant"); },
         L::Inserted,
         "ant",
         0,
         {"ant", "cat", "cow", "dog", "emu"}},
        {"add last",
         [&] { document.Add("fox"); },
         L::Inserted,
         "fox",
         5,
         {"ant", "cat", "cow", "dog", "emu", "fox"}},
        {"undo of an add: its line goes",
         [&] { document.Undo(); },
         L::Removed,
         "fox",
         5,
         {"ant", "cat", "cow", "dog", "emu"}},
        {"delete first",
         [&] { document.Delete("ant"); },
         L::Removed,
         "ant",
         0,
         {"cat", "cow", "dog", "emu"}},
        {"delete last",
         [&] { document.Delete("emu"); },
         L::Removed,
         "emu",
         3,
         {"cat", "cow", "dog"}},
        {"undo of a delete: its line comes",
         [&] { document.Undo(); },
         L::Inserted,
         "emu",
         3,
         {"cat", "cow", "dog", "emu"}},
        {"redo of a delete", [&] { document.Redo(); }, L::Removed, "emu", 3, {"cat", "cow", "dog"}},
        {"a word there", [&] { document.Add("cow"); }, L::Nothing, "cow", 1, {"cat", "cow", "dog"}},
        {"a word not there: its place",
         [&] { document.Delete("cub"); },
         L::Nothing,
         "cub",
         2,
         {"cat", "cow", "dog"}},
        {"find words", [&] { document.FindWords(); }, L::Shrunk, "", 0, {}},
        {"undo of a whole set", [&] { document.Undo(); }, L::Reset, "", 0, {"cat", "cow", "dog"}},
        {"clear", [&] { document.Clear(); }, L::Shrunk, "", 0, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        host.told.clear();
        c.command();
        ASSERT_EQ(host.told.size(), 1u);
        const TLineChange& got = host.told.front();
        EXPECT_EQ(got.Kind(), c.kind);
        // A change without a word compares as the empty string.
        EXPECT_EQ(std::string(got.Word().value_or("")), c.word);
        EXPECT_EQ(got.Line(), c.line);
        EXPECT_EQ(Shown(document), c.shown);
    }
}

TEST_F(DocumentTest, EachCommandTellsWhatItDid) {
    using O = TOutcome::TKind;
    // more.txt brings sky and fly, which are new, and cat, which is already there. stop.txt
    // removes cat and sky but not owl, which is absent.
    const QString more = File("more.txt", "sky\nfly\ncat\n");
    const QString stop = File("stop.txt", "cat\nsky\nowl\n");
    struct TStep {
        std::function<void()> command;
        O kind;
        std::size_t count;
        std::string word = {};
        std::size_t changed = 0;
        // The command undone or redone; it is compared only for Undone and Redone steps, and
        // otherwise keeps its default.
        O command_ = O::Added;
    };
    // The count is the set's size after the command; changed is how many words a file command
    // moved. AddFrom(more) takes {cat} to 3 words, 2 of them new. RemoveFrom(stop) takes 3 words
    // to 1 (fly), and 2 of them go. An undo or redo of Delete("fly") reports the word it
    // concerned.
    const TStep steps[] = {
        {[&] { document.Add("cat"); }, O::Added, 1, "cat"},
        {[&] { document.Add(" cat "); }, O::AlreadyThere, 1, "cat"},
        {[&] { document.AddFrom(more); }, O::Merged, 3, "", 2},
        {[&] { document.RemoveFrom(stop); }, O::Subtracted, 1, "", 2},
        {[&] { document.Undo(); }, O::Undone, 3, "", 0, O::Subtracted},
        {[&] { document.Delete("fly"); }, O::Deleted, 2, "fly"},
        {[&] { document.Undo(); }, O::Undone, 3, "fly", 0, O::Deleted},
        {[&] { document.Redo(); }, O::Redone, 2, "fly", 0, O::Deleted},
        {[&] { document.FindWords(); }, O::Found, 1},
        {[&] { document.Clear(); }, O::Cleared, 0},
        {[&] { document.Open(more); }, O::Opened, 3},
        {[&] { document.Save(QDir(dir.path()).filePath("out.txt")); }, O::Saved, 3},
    };
    for (const TStep& step : steps) {
        host.outcomes.clear();
        step.command();
        ASSERT_EQ(host.outcomes.size(), 1u);
        const TOutcome& got = host.outcomes.front();
        // The trace names the step by its outcome kind as a number.
        SCOPED_TRACE(static_cast<int>(step.kind));
        EXPECT_EQ(got.kind, step.kind);
        EXPECT_EQ(got.count, step.count);
        EXPECT_EQ(got.word, step.word);
        EXPECT_EQ(got.changed, step.changed);
        if (step.kind == O::Undone || step.kind == O::Redone) {
            EXPECT_EQ(got.command, step.command_);
        }
    }
    // A command refused says so in its box, and tells nothing more.
    host.outcomes.clear();
    // "owl" is not in the set just opened from more.txt, and "" is no word: both commands are
    // refused, and neither reports an outcome.
    document.Delete("owl");
    document.Add("");
    EXPECT_TRUE(host.outcomes.empty());
}

// Each case starts from the opened {cat, dog}. It applies one file operation, then undoes it when
// the set changed, so the next case starts from the same state.
TEST_F(DocumentTest, FileWordsJoinOrLeaveTheSetAsOneStepAndTheFileStays) {
    const QString opened = File("opened.txt", "cat\ndog\n");
    document.Open(opened);
    enum TOp { Union, Difference, Intersection };
    struct TCase {
        const char* name;
        TOp op;
        QByteArray text;
        std::vector<std::string> shown;
        std::vector<TKind> notices;
    };
    // "\r\n" line ends are taken off, and an empty line brings in the empty word, which sorts
    // first. A difference or intersection tells WordsRemoved even when nothing goes ("ca" is only
    // a beginning of "cat"). A skipped line such as "DOG" or "Cat" is not used, so only the proper
    // lines act.
    const TCase cases[] = {
        {"union", Union, "sky\r\ncat\n", {"cat", "dog", "sky"}, {}},
        {"union with an empty line", Union, "\nsky\n", {"", "cat", "dog", "sky"}, {}},
        {"union skipping lines", Union, "Sky\nfly\n", {"cat", "dog", "fly"}, {TKind::SkippedLines}},
        {"union of repeats out of order",
         Union,
         "zoo\nant\nzoo\nant\n",
         {"ant", "cat", "dog", "zoo"},
         {}},
        {"difference", Difference, "dog\nowl\n", {"cat"}, {TKind::WordsRemoved}},
        {"difference of a beginning", Difference, "ca\n", {"cat", "dog"}, {TKind::WordsRemoved}},
        {"difference skipping lines",
         Difference,
         "DOG\ncat\n",
         {"dog"},
         {TKind::SkippedLines, TKind::WordsRemoved}},
        {"intersection", Intersection, "owl\ndog\ndog\n", {"dog"}, {TKind::WordsRemoved}},
        {"intersection with all",
         Intersection,
         "dog\ncat\nowl\n",
         {"cat", "dog"},
         {TKind::WordsRemoved}},
        {"intersection with none", Intersection, "\nca\ncats\n", {}, {TKind::WordsRemoved}},
        {"intersection skipping lines",
         Intersection,
         "Cat\ncat\n",
         {"cat"},
         {TKind::SkippedLines, TKind::WordsRemoved}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = File("words.txt", c.text);
        host.notices.clear();
        const std::size_t steps = document.History().UndoCount();
        // The ternary only chooses which command to run; its value is not used.
        c.op == Union        ? document.AddFrom(path)
        : c.op == Difference ? document.RemoveFrom(path)
                             : document.KeepCommon(path);
        EXPECT_EQ(Shown(document), c.shown);
        EXPECT_EQ(ListingDiffers(document.Trie(), document.Listing()), "");
        EXPECT_EQ(host.notices, c.notices);
        // The skipped lines are another file's: the open one is not forgotten.
        if (host.skipped) {
            // A SkippedLines notice from a merge is marked as not from an open, unlike the one in
            // AnOpenThatSkipsLinesForgetsTheFileAndUndoBringsItBack.
            EXPECT_FALSE(std::exchange(host.skipped, std::nullopt)->opened);
        }
        EXPECT_EQ(document.CurrentFile(), opened);
        // A step is expected only when the set differs from {cat, dog}. "difference of a
        // beginning" and "intersection with all" leave it as it was and add no step.
        const bool changed = c.shown != std::vector<std::string>{"cat", "dog"};
        EXPECT_EQ(document.History().UndoCount(), steps + (changed ? 1 : 0));
        if (changed) document.Undo();
        EXPECT_EQ(Shown(document), (std::vector<std::string>{"cat", "dog"}));
        EXPECT_EQ(document.CurrentFile(), opened);
        // After the undo the set matches the opened file again, so it is not modified.
        EXPECT_FALSE(document.IsModified());
    }
}

TEST_F(DocumentTest, FileWordsThatCannotBeReadOrCancelledChangeNothing) {
    document.Add("cat");
    const std::vector<std::string> before{"cat"};
    // A folder named like a text file: reading it as word lines throws.
    const QString folder = QDir(dir.path()).filePath("folder.txt");
    ASSERT_TRUE(QDir().mkdir(folder));
    for (const bool add : {true, false}) {
        SCOPED_TRACE(add);
        const auto changes = host.changes.size();
        // The failed read must leave the listing, the set and the history as they were.
        EXPECT_THROW(add ? document.AddFrom(folder) : document.RemoveFrom(folder), std::exception);
        // The second attempt reads a proper file but is cancelled within its long job, with the
        // same result.
        host.cancelNext = true;
        const QString words = File("words.txt", "cat\nsky\n");
        add ? document.AddFrom(words) : document.RemoveFrom(words);
        EXPECT_EQ(Shown(document), before);
        EXPECT_TRUE(document.Trie().Contains("cat") && !document.Trie().Contains("sky"));
        EXPECT_EQ(host.changes.size(), changes);
        EXPECT_EQ(document.History().UndoCount(), 1u);
    }
}

// Out of memory half way, none of the file's words came in.
TEST_F(DocumentTest, AUnionOutOfMemoryLeavesTheSetAsItWas) {
    document.Add("cat");
    QByteArray big;
    for (char a = 'a'; a <= 'z'; ++a)
        for (char b = 'a'; b <= 'z'; ++b) big += QByteArray("w") + a + b + "\n";
    // Under a budget of 100 nodes the 676 words cannot all go in, so bad_alloc comes part way
    // through the merge.
    document.SetMemoryBudget(TMemoryBudget::ForNodes(100));
    EXPECT_THROW(document.AddFrom(File("big.txt", big)), std::bad_alloc);
    EXPECT_EQ(Shown(document), std::vector<std::string>{"cat"});
    EXPECT_EQ(ListingDiffers(document.Trie(), document.Listing()), "");
    // An empty string from Verify means the trie's own checks pass after the failed merge.
    EXPECT_EQ(document.Trie().Verify(), "");
    EXPECT_EQ(document.History().UndoCount(), 1u);
}

TEST_F(DocumentTest, ACancelledFindWordsChangesNothing) {
    const QString path = File("list.txt", "sky\ncat\ndog\n");
    document.Open(path);
    // Cancels the long job of FindWords, which the opened file's three words would otherwise
    // shrink.
    host.cancelNext = true;
    document.FindWords();
    EXPECT_EQ(Shown(document), (std::vector<std::string>{"cat", "dog", "sky"}));
    EXPECT_EQ(ListingDiffers(document.Trie(), document.Listing()), "");
    EXPECT_EQ(document.CurrentFile(), path);
    EXPECT_EQ(document.History().UndoCount(), 1u);
    EXPECT_FALSE(document.IsModified());
}

// An undo or redo that runs out of memory leaves the set, the listing, the
// file and the history as they were; with memory again it goes through.
TEST_F(DocumentTest, AnUndoOutOfMemoryLeavesEverythingAsItWas) {
    QByteArray all;
    for (char a = 'a'; a <= 'z'; ++a)
        for (char b = 'a'; b <= 'z'; ++b) all += QByteArray() + a + b + "\n";
    const QString big = File("big.txt", all);
    const QString small = File("small.txt", "sky\n");
    const QString meminfo = QDir(dir.path()).filePath("meminfo");
    // Writes a file in the form "MemAvailable: <n> kB" and builds the document's budget from its
    // path, so each call sets how much memory the budget sees.
    const auto available = [&](std::uint64_t kB) {
        File("meminfo",
             QByteArray("MemAvailable: ") + QByteArray::number(qulonglong(kB)) + " kB\n");
        document.SetMemoryBudget(TMemoryBudget(meminfo.toStdString()));
    };
    // Room for a few nodes past the margin: far from the 700 the big list takes.
    const std::uint64_t tight = TMemoryBudget::kMinMarginBytes / 1024 + 4;
    struct TCase {
        const char* name;
        std::function<void()> before;  // with plenty of memory
        bool undo;
    };
    const TCase cases[] = {
        {"undo of find words", [&] { document.Open(big), document.FindWords(); }, true},
        {"redo of an open", [&] { document.Open(small), document.Open(big), document.Undo(); },
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 2^30 kB: plenty, so the preparing commands run under no pressure.
        available(std::uint64_t{1} << 30);
        document.Clear();
        c.before();
        const std::vector<std::string> shown = Shown(document);
        const QString file = document.CurrentFile();
        const std::size_t undos = document.History().UndoCount();
        const std::size_t redos = document.History().RedoCount();
        const bool modified = document.IsModified();
        available(tight);
        // The undo or redo must rebuild the 676-word set under the tight budget, and it throws.
        EXPECT_THROW(c.undo ? document.Undo() : document.Redo(), std::bad_alloc);
        EXPECT_EQ(Shown(document), shown);
        EXPECT_EQ(ListingDiffers(document.Trie(), document.Listing()), "");
        EXPECT_EQ(document.Trie().Verify(), "");
        EXPECT_EQ(document.CurrentFile(), file);
        EXPECT_EQ(document.History().UndoCount(), undos);
        EXPECT_EQ(document.History().RedoCount(), redos);
        EXPECT_EQ(document.IsModified(), modified);
        available(std::uint64_t{1} << 30);
        // With the budget raised again, the same undo or redo succeeds and brings the full list of
        // 26 × 26 = 676 two-letter words.
        c.undo ? document.Undo() : document.Redo();
        EXPECT_EQ(Shown(document).size(), 676u);
    }
}

TEST_F(DocumentTest, WhatCountsAsModified) {
    EXPECT_FALSE(document.IsModified());  // nothing yet
    document.Add("cat");
    EXPECT_TRUE(document.IsModified());
    document.Delete("cat");
    // With no file opened or saved, an empty set counts as unmodified, as at the start.
    EXPECT_FALSE(document.IsModified());  // never saved, and empty again
    const QString path = File("list.txt", "cat\n");
    document.Open(path);
    EXPECT_FALSE(document.IsModified());
    document.Add("dog");
    document.Delete("dog");
    // The set equals the file's words again, but through two new steps. Modified depends on the
    // step reached, not on comparing the words.
    EXPECT_TRUE(document.IsModified());  // the same words, by other commands
    document.Undo();
    document.Undo();
    EXPECT_FALSE(document.IsModified());  // back where it was opened
    document.Clear();
    // Saving the empty set to a new file makes that step the saved one. Undoing past it brings
    // back a set no file holds.
    document.Save(QDir(dir.path()).filePath("empty.txt"));
    EXPECT_FALSE(document.IsModified());
    document.Undo();
    EXPECT_TRUE(document.IsModified());
}

// The check after every command catches a listing off by one line: one too
// many, one missing, one changed.
TEST_F(DocumentTest, AListingOffByOneLineIsCaught) {
    document.Add("dog");
    document.Add("cat");
    EXPECT_EQ(ListingDiffers(document.Trie(), document.Listing()), "");
    // Each break spoils a fresh copy in one way: an extra "cow", a missing "cat", "dog" changed to
    // "dig", and "dog" listed twice.
    const std::function<void(TListing&)> breaks[] = {
        [](TListing& l) { l.Insert(1, "cow"); },
        [](TListing& l) { l.Erase(0); },
        [](TListing& l) { l.Erase(1), l.Insert(1, "dig"); },
        [](TListing& l) { l.Insert(2, "dog"); },
    };
    for (const auto& bite : breaks) {
        // The copy is built from the trie's own listing and swapped into a plain listing, so the
        // trie and each copy agree until bite runs.
        TPlainListing copy;
        TStringList lines;
        document.Trie().ShowIn(lines);
        copy.Swap(lines);
        bite(copy);
        EXPECT_NE(ListingDiffers(document.Trie(), copy), "");
    }
}

// Random commands, each checked against the set model: the listing, the
// current file and what can be undone and redone, which an undo or redo
// must bring back exactly.
TEST_F(DocumentTest, EveryCommandAgainstTheModel) {
    struct TState {
        model::TSetModel set;
        QString file;
        // A new number is given to each step, so comparing versions tells whether an undo or redo
        // came back to the set last opened or saved.
        int version = 0;  // which set this is: undo and redo bring it back
    };
    int versions = 0;
    // Empty until the first open or save; until then modified means only a nonempty set.
    std::optional<int> kept;  // the version last opened or saved
    TState now;
    std::vector<TState> undo, redo;
    std::mt19937 rng(20261217);
    // A number from 0 to n - 1.
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const auto word = [&] {
        static const char kLetters[] = "abeoxyz";
        std::string w;
        // pick(4) gives 0 to 3 and the loop runs down to 0, so each word has 1 to 4 of the seven
        // letters.
        for (int i = pick(4); i >= 0; --i) w += kLetters[pick(7)];
        return w;
    };
    std::map<int, QString> files;
    const auto writeFile = [&](int index) {
        QByteArray text;
        // Up to 11 lines. One line in eight gets an uppercase "X" in front, which makes it
        // improper, so the file sometimes has skipped lines. Line ends mix LF and CR LF.
        for (int i = pick(12); i > 0; --i) {
            text += QByteArray::fromStdString(pick(8) == 0 ? "X" + word() : word());
            text += pick(2) ? "\n" : "\r\n";
        }
        if (pick(6) == 0) text += "\n";  // brings in the empty word
        return File(QStringLiteral("list%1.txt").arg(index), text);
    };
    // A command that changed the set or the file is a step; others are not.
    const auto done = [&](const TState& before) {
        // The same rule as the document's history: a step is recorded only when the set's words or
        // the current file changed. A new step drops any redo.
        if (before.set.Words() == now.set.Words() && before.file == now.file) return;
        now.version = ++versions;
        undo.push_back(before);
        redo.clear();
    };
    const auto fileLines = [](const QString& path) {
        QFile read(path);
        EXPECT_TRUE(read.open(QIODevice::ReadOnly));
        // The model splits the raw bytes itself, so it counts proper and skipped lines
        // independently of the document.
        return model::SplitLines(read.readAll().toStdString());
    };
    const auto someFile = [&] {
        // One of three files, at times written anew.
        const int index = pick(3);
        // The first use of an index always writes its file. After that, it is rewritten half the
        // time, so the same path can hold new words.
        if (!files.count(index) || pick(2)) files[index] = writeFile(index);
        return files[index];
    };
    for (int action = 0; action < 3000; ++action) {
        const TState before = now;
        host.notices.clear();
        std::string trace;
        switch (pick(12)) {
            case 0:
            case 1: {
                const std::string w = word();
                trace = "add " + w;
                document.Add(QString::fromStdString(w));
                if (!w.empty()) now.set.Add(w);
                EXPECT_EQ(host.notices, std::vector<TKind>(w.empty() ? 1 : 0, TKind::NoWord));
                done(before);
                break;
            }
            case 2: {
                const std::string w = word();
                trace = "delete " + w;
                document.Delete(QString::fromStdString(w));
                const bool there = now.set.Contains(w);
                if (there && !w.empty()) now.set.Delete(w);
                EXPECT_EQ(host.notices.size(), there && !w.empty() ? 0u : 1u);
                done(before);
                break;
            }
            case 3:
                trace = "find words";
                document.FindWords();
                now.set.FindWords();
                done(before);
                break;
            case 4:
                // Clear comes only one time in three. continue skips this action's checks too, and
                // the next action checks the unchanged state.
                if (pick(3)) continue;
                trace = "clear";
                document.Clear();
                now.set.Clear();
                done(before);
                break;
            case 5: {
                const QString path = someFile();
                trace = "open " + path.toStdString();
                // The model loads the file first, to know how many lines it skips. An open that
                // skips lines keeps no current file, and only then tells one notice.
                const std::size_t skipped = now.set.LoadFrom(fileLines(path));
                document.Open(path);
                now.file = skipped == 0 ? path : QString();
                EXPECT_EQ(host.notices.size(), skipped ? 1u : 0u);
                done(before);
                // The version after an open counts as kept even when the open changed nothing and
                // made no step.
                kept = now.version;
                break;
            }
            case 9:
            case 10: {
                const int op = pick(3);  // union, difference, intersection
                const bool add = op == 0;
                const QString path = someFile();
                trace = (op == 0   ? "add from "
                         : op == 1 ? "remove from "
                                   : "keep common with ") +
                        path.toStdString();
                std::size_t skipped = 0, changed = 0;
                model::TSetModel inFile;
                for (const std::string& line : fileLines(path)) {
                    if (!model::IsProper(line)) {
                        ++skipped;
                        continue;
                    }
                    inFile.Add(line);
                    // For a union, a word counts as changed only when it was absent; for a
                    // difference, only when present. Repeated lines change the set once.
                    if (op < 2 && now.set.Contains(line) != add) {
                        add ? now.set.Add(line) : now.set.Delete(line);
                        ++changed;
                    }
                }
                // An intersection then drops every word of the set that no proper line of the file
                // holds, counting each.
                if (op == 2)
                    for (const std::string& word : now.set.Listing())
                        if (!inFile.Contains(word)) {
                            now.set.Delete(word);
                            ++changed;
                        }
                op == 0   ? document.AddFrom(path)
                : op == 1 ? document.RemoveFrom(path)
                          : document.KeepCommon(path);
                // The skipped lines, and how many words went.
                EXPECT_EQ(host.notices.size(), (skipped ? 1u : 0u) + (add ? 0u : 1u));
                // For a difference or intersection, the last notice is WordsRemoved, and its count
                // must equal the model's count of removed words.
                if (!add) {
                    EXPECT_EQ(host.lastNotice.count, changed);
                }
                done(before);
                break;
            }
            case 11:
                if (pick(2)) continue;
                trace = "save";
                // A save makes no undo step; it only moves which version counts as unmodified.
                document.Save(QDir(dir.path()).filePath(QStringLiteral("saved.txt")));
                kept = now.version;
                break;
            case 6:
            case 7:
                trace = "undo";
                document.Undo();
                // The model moves its state only when there is something to undo, mirroring the
                // document's history; an empty undo changes nothing in either.
                if (!undo.empty()) {
                    redo.push_back(now);
                    now = undo.back();
                    undo.pop_back();
                }
                break;
            case 8:
                trace = "redo";
                document.Redo();
                if (!redo.empty()) {
                    undo.push_back(now);
                    now = redo.back();
                    redo.pop_back();
                }
                break;
        }
        SCOPED_TRACE(std::to_string(action) + ": " + trace);
        // The trace is set only after the switch, so a failed check names the action and its
        // command.
        ASSERT_EQ(Shown(document), now.set.Listing());
        // A word's notice names its line in the listing as it is now.
        for (const TLineChange& change : host.told) {
            if (!change.Word()) continue;
            const std::vector<std::string> shown = now.set.Listing();
            const std::string w(*change.Word());
            const auto at = std::lower_bound(shown.begin(), shown.end(), w) - shown.begin();
            ASSERT_EQ(change.Line(), static_cast<std::size_t>(at)) << w;
        }
        host.told.clear();
        ASSERT_EQ(ListingDiffers(document.Trie(), document.Listing()), "");
        ASSERT_EQ(document.CurrentFile(), now.file);
        ASSERT_EQ(document.History().UndoCount(), undo.size());
        ASSERT_EQ(document.History().RedoCount(), redo.size());
        // Once a version is kept, modified means any other version. Before that, it means a
        // nonempty set.
        ASSERT_EQ(document.IsModified(), kept ? now.version != *kept : now.set.Size() > 0);
        // The trie's full check runs on every hundredth action.
        if (action % 100 == 0) {
            ASSERT_EQ(document.Trie().Verify(), "");
        }
    }
}

}  // namespace
}  // namespace wordtrie
