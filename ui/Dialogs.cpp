#include "Dialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QMessageBox>

namespace wordtrie {

namespace {

const QString kFilter = QStringLiteral("textfiles (*.txt)");

QFileDialog* MakeFileDialog(QWidget* owner, const char* name, QFileDialog::AcceptMode mode) {
    auto* dialog = new QFileDialog(owner);  // owned by `owner`, as Qt widgets are
    dialog->setObjectName(QLatin1String(name));
    dialog->setAcceptMode(mode);
    dialog->setNameFilter(kFilter);
    // The same dialog on every desktop, and one that tests can drive.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Shows the one entry as "textfiles".
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setSizeGripEnabled(true);
    return dialog;
}

// Closes what the dialog may leave open: its name field's completion list
// outlives a dialog that closes on Enter, and would swallow the next click.
void CloseLeftovers(QFileDialog& dialog) {
    for (QCompleter* completer : dialog.findChildren<QCompleter*>())
        if (completer->popup()) completer->popup()->hide();
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}

std::optional<QString> Run(QFileDialog& dialog) {
    const int result = dialog.exec();
    CloseLeftovers(dialog);
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

// No parent: the box is centred on the screen, not on the window.
void ShowBox(QMessageBox::Icon icon, const char* name, const QString& text) {
    QMessageBox box(icon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok);
    box.setObjectName(QLatin1String(name));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace

TQtDialogs::TQtDialogs(QWidget* owner)
    : openDialog_(MakeFileDialog(owner, "OpenDialog", QFileDialog::AcceptOpen)),
      saveDialog_(MakeFileDialog(owner, "SaveDialog1", QFileDialog::AcceptSave)) {
    openDialog_->setFileMode(QFileDialog::ExistingFile);
    saveDialog_->setFileMode(QFileDialog::AnyFile);
    saveDialog_->setOption(QFileDialog::DontConfirmOverwrite);
}

void TQtDialogs::ShowMessage(const QString& text) {
    ShowBox(QMessageBox::NoIcon, "MessageBox", text);
}

void TQtDialogs::ShowError(const QString& text) {
    ShowBox(QMessageBox::Critical, "ErrorBox", text);
}

std::optional<QString> TQtDialogs::ChooseOpenFile(const QString& initialName) {
    if (!initialName.isEmpty()) openDialog_->setDirectory(QFileInfo(initialName).absolutePath());
    openDialog_->selectFile(initialName);  // an empty name clears the field
    return Run(*openDialog_);
}

std::optional<QString> TQtDialogs::ChooseSaveFile() {
    // The dialog is kept for the whole run, so it starts with the name
    // chosen last, or empty the first time.
    return Run(*saveDialog_);
}

}  // namespace wordtrie
