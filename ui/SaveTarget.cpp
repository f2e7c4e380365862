/*
 * Keeps the Save button's tooltip and accessible description, and the view's file name, in step
 * with the document's current file and its unsaved state. It also builds the text spoken after a
 * save. ShowSaveTarget reads the document on each call, so it reflects whatever the last command
 * left.
 */
#include "SaveTarget.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>

#include "Keys.h"
#include "LineView.h"
#include "Spoken.h"
#include "UMain.h"

namespace wordtrie {

namespace {

const QString kUnsaved = QStringLiteral("Есть несохранённые слова");

}  // namespace

void ShowSaveTarget(TMainFrm* form) {
    const QString& file = form->Document().CurrentFile();
    const bool unsaved = form->Document().IsModified();
    const QString name = QFileInfo(file).fileName();
    // The description carries only the file's name, while the tooltip below shows the full path
    // with native separators.
    QString description = file.isEmpty() ? QStringLiteral("Сохранить в файл…")
                                         : QStringLiteral("Сохранить в %1").arg(name);
    QString tip = WithKeys(
        file.isEmpty() ? description
                       : QStringLiteral("Сохранить в %1").arg(QDir::toNativeSeparators(file)),
        form->SaveBtn);
    if (unsaved) {
        description += QStringLiteral(". ") + kUnsaved;
        tip += QLatin1Char('\n') + kUnsaved;
    }
    if (form->SaveBtn->accessibleDescription() != description)
        form->SaveBtn->setAccessibleDescription(description);
    form->SaveBtn->setToolTip(tip);
    form->OutputMemo->SetFileName(name);
}

QString SavedText(const QString& path) {
    const QString saved = SpokenText(TOutcome::TKind::Saved);
    const QString name = QFileInfo(path).fileName();
    // A path with no file name part, such as an empty one, gives the bare saved text. Otherwise
    // "/home/u/words.txt" gives the saved text followed by "в words.txt".
    return name.isEmpty() ? saved : QStringLiteral("%1 в %2").arg(saved, name);
}

}  // namespace wordtrie
