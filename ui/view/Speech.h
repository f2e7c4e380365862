#pragma once

#include <QString>

class QWidget;

namespace wordtrie {

// Has a screen reader say `text` once: it becomes the notification of the
// window `from` is in, which only assistive tools see. Nothing is drawn and
// the focus stays where it is; the same text spoken again is said again.
// Does nothing while no assistive tool listens, or for an empty text.
void Speak(QWidget* from, const QString& text);

// What a screen reader hears on the line of the empty word.
inline const QString kEmptyWordText = QStringLiteral("пустое слово");

// What a search as you type says when no word begins with `typed`.
QString SearchMissText(const QString& typed);

}  // namespace wordtrie
