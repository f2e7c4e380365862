// The real window, offscreen, with a big word list: each command timed from
// its handler until the events are processed and the view is painted, next
// to the same work without a window.
//
//   window_bench WORDS.txt
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "Dialogs.h"
#include "LineView.h"
#include "UMain.h"
#include "UTrie.h"
#include "WordListFile.h"

using namespace wordtrie;

namespace {

class TBenchDialogs final : public TDialogs {
public:
    QString file;
    void ShowMessage(const QString& text) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    void ShowError(const QString& text) override {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
    std::optional<QString> ChooseOpenFile(const QString&) override { return file; }
    std::optional<QString> ChooseSaveFile() override { return file; }
};

constexpr int kRuns = 5;

// Median milliseconds of `runs` runs of `work`, each after `setup`.
double Median(
    const std::function<void()>& work, const std::function<void()>& setup = [] {}) {
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        setup();
        QElapsedTimer timer;
        timer.start();
        work();
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_bench WORDS.txt\n");
        return 2;
    }
    QTemporaryDir tmp;
    // A copy: after the open, a save goes back to the file opened.
    const QString words = tmp.filePath("words.txt");
    if (!QFile::copy(QString::fromLocal8Bit(argv[1]), words)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }

    auto dialogs = std::make_unique<TBenchDialogs>();
    TBenchDialogs* answers = dialogs.get();
    TMainFrm window(std::move(dialogs));
    window.show();
    auto settle = [&] {
        QApplication::processEvents();
        window.OutputMemo->viewport()->repaint();
    };
    auto command = [&](auto slot) {
        return [&window, &settle, slot] {
            (window.*slot)();
            settle();
        };
    };

    // Without a window: the headless job and a bare ShowIn.
    const QString jobOut = tmp.filePath("job.txt");
    TTrie headless;
    const double job = Median([&] {
        const QByteArray bytes = ReadWordListFile(words);
        TStringList lines;
        AppendLines(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                    lines);
        headless.LoadFrom(lines);
        TStringList shown;
        headless.ShowIn(shown);
        WriteWordListFile(jobOut, shown);
    });
    TStringList plain;
    const double showIn = Median([&] { headless.ShowIn(plain); });

    answers->file = words;
    const double open = Median(command(&TMainFrm::OpenFileBtnClick));
    std::printf("words %zu\n", window.OutputMemo->List().Count());
    const double save = Median(command(&TMainFrm::SaveBtnClick));

    window.WrdEdit->setText(QStringLiteral("zzzzqx"));
    window.AddBtnClick();
    const double add = Median(command(&TMainFrm::AddBtnClick), [&] { window.DelBtnClick(); });
    const double del = Median(command(&TMainFrm::DelBtnClick), [&] { window.AddBtnClick(); });
    window.WrdEdit->setText(QStringLiteral("the"));
    const double refresh =
        Median(command(&TMainFrm::AddBtnClick));  // already there: only the refresh
    answers->file = words;
    const double find =
        Median(command(&TMainFrm::MainBtnClick), [&] { window.OpenFileBtnClick(); });

    std::printf("job_ms %.1f\nshowin_ms %.1f\n", job, showIn);
    std::printf("add_ms %.1f (x%.2f of ShowIn)\n", add, add / showIn);
    std::printf("delete_ms %.1f (x%.2f)\n", del, del / showIn);
    std::printf("find_words_ms %.1f (x%.2f)\n", find, find / showIn);
    std::printf("refresh_ms %.1f (x%.2f)\n", refresh, refresh / showIn);
    std::printf("open_ms %.1f\nsave_ms %.1f\n", open, save);
    std::printf("save_vs_job %.2f\n", save / job);
    std::printf("refresh_vs_showin %.2f\n", add / showIn);
    std::printf("open_vs_job %.2f\n", open / job);
    return 0;
}
