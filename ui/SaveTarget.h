#pragma once

#include <QString>

namespace wordtrie {

class TMainFrm;

// Where Ctrl+S writes, told by the Save button's tooltip (the full path)
// and its accessible description (the file's name): «Сохранить в
// words.txt», or «Сохранить в файл…» when a dialog will ask, with
// «Есть несохранённые слова» while the set differs from the file. The view's
// description names the file after its word count. To be called after every
// command.
void ShowSaveTarget(TMainFrm* form);

// What a screen reader says after a save to `path`: «Сохранено в words.txt».
QString SavedText(const QString& path);

}  // namespace wordtrie
