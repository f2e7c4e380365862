#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;

namespace wordtrie {

// What the file dialogs remember from one run to the next, in the
// program's own settings (QSettings "wordtrie", on Linux
// ~/.config/wordtrie/wordtrie.conf): the files last chosen, newest first,
// and so the folder a dialog starts in.
QStringList RememberedFiles();
// The folder of the newest remembered file that is still a folder; empty
// for none.
QString RememberedFolder();
// Keeps `path`, a file just chosen in a dialog, first among those remembered.
void RememberChosen(const QString& path);
// The remembered files' folders as `dialog`'s history (its «Look in» list),
// and the newest among its sidebar's places.
void ShowRemembered(QFileDialog& dialog);

}  // namespace wordtrie
