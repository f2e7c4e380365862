#pragma once
// What the window benchmarks share: the dialogs' answers and the timing.

#include <QElapsedTimer>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "Dialogs.h"

namespace wordtrie::bench {

// Every file dialog answers `file`; no question stops a command.
class TBenchDialogs final : public TDialogs {
public:
    QString file;
    void ShowMessage(const QString& text) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    void ShowError(const QString& text) override {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
    std::optional<QString> ChooseOpenFile(const QString&, const QString&) override { return file; }
    std::optional<QString> ChooseSaveFile(const QString&) override { return file; }
    TSaveAnswer AskSaveChanges() override { return TSaveAnswer::Discard; }
    bool AskOverwriteChanged(const QString&) override { return true; }
};

inline double Ms(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

inline double MedianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace wordtrie::bench
