#include "Dialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <memory>

#include "DialogMemory.h"

namespace wordtrie {

// While a popup is open Qt drops the window system's activation of a
// window: a dialog that closes over its completion list leaves its owner
// with the keys but not active for Qt, and so for screen readers, which
// then hear of no window and no focus. Once the dialog is gone, the owner
// is made active as Qt would have made it.
void GiveBack(QWidget* owner) {
    QWidget* window = owner ? owner->window() : nullptr;
    if (!window || !window->isVisible() || QApplication::activeWindow() == window) return;
    if (QGuiApplication::focusWindow() == window->windowHandle())
        QApplication::setActiveWindow(window);
    else
        window->activateWindow();
}

namespace {

const QString kFilter = QStringLiteral("textfiles (*.txt)");
const QString kAllFiles = QStringLiteral("Все файлы (*)");

// The name field's completion list, a popup of its own.
void HideCompletion(QFileDialog& dialog) {
    for (QCompleter* completer : dialog.findChildren<QCompleter*>())
        if (completer->popup()) completer->popup()->hide();
}

// Qt's dialog may drop a name typed key by key into its field, or grey out
// its accept button for it, while its completion is still at work: Enter
// then does nothing. Here Enter in the name field (or on its completion
// list) takes the typed name at once when it names something the dialog may
// take; anything else, a folder to enter or a missing file, is left to the
// dialog.
class TTypedName final : public QObject {
public:
    explicit TTypedName(QFileDialog& dialog)
        : dialog_(dialog), field_(dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        if (!field_) return;
        connect(field_, &QLineEdit::textEdited, this,
                [this](const QString& text) { typed_ = text; });
        // Before the widgets' own filters: the completion list takes Enter
        // for itself.
        qApp->installEventFilter(this);
    }

    // The name taken on Enter, or empty when the dialog decided.
    const QString& Chosen() const { return chosen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !OnNameField(watched)) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        // The dialog may have emptied the field behind the user's back: then
        // what the user typed counts.
        const QString text = field_->text().isEmpty() ? typed_ : field_->text();
        const QString path = Acceptable(text);
        if (path.isEmpty()) return false;
        chosen_ = path;
        // Closed before the dialog: Qt would not hand the activation back
        // to the owner past it.
        HideCompletion(dialog_);
        static_cast<QDialog&>(dialog_).done(QDialog::Accepted);  // accept() would ask Qt again
        return true;
    }

private:
    bool OnNameField(QObject* watched) const {
        if (watched == field_) return true;
        const QCompleter* completer = field_->completer();
        auto* widget = qobject_cast<QWidget*>(watched);
        return completer && widget && completer->popup() &&
               (widget == completer->popup() || completer->popup()->isAncestorOf(widget));
    }

    // The full path `text` names, when the dialog may take it: for open an
    // existing entry that is not a folder, for save a name in an existing
    // folder that is not itself a folder. Relative names count from the
    // dialog's folder.
    QString Acceptable(QString text) const {
        if (text.isEmpty() || text.endsWith(QLatin1Char('/'))) return {};
        if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
            text = QDir::homePath() + text.mid(1);
        const QFileInfo info(dialog_.directory().absoluteFilePath(text));
        if (info.isDir()) return {};
        const bool take = dialog_.acceptMode() == QFileDialog::AcceptOpen
                              ? info.exists()
                              : QFileInfo(info.absolutePath()).isDir();
        return take ? QDir::cleanPath(info.absoluteFilePath()) : QString();
    }

    QFileDialog& dialog_;
    QLineEdit* field_;
    QString typed_;
    QString chosen_;
};

std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* owner, const char* name,
                                            QFileDialog::AcceptMode mode) {
    auto dialog = std::make_unique<QFileDialog>(owner);
    dialog->setObjectName(QLatin1String(name));
    dialog->setAcceptMode(mode);
    // Word lists are not always named *.txt (/usr/share/dict): the second
    // filter shows every file.
    dialog->setNameFilters({kFilter, kAllFiles});
    dialog->selectNameFilter(kFilter);
    // The same dialog on every desktop, and one that tests can drive.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Shows the one entry as "textfiles".
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setSizeGripEnabled(true);
    ShowRemembered(*dialog);
    return dialog;
}

// Closes what the dialog may leave open: its name field's completion list
// outlives a dialog that closes on Enter, and would swallow the next click.
void CloseLeftovers(QFileDialog& dialog) {
    HideCompletion(dialog);
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}

std::optional<QString> Run(QFileDialog& dialog) {
    TTypedName typed(dialog);
    const int result = dialog.exec();
    CloseLeftovers(dialog);
    GiveBack(dialog.parentWidget());
    if (result != QDialog::Accepted) return std::nullopt;
    if (!typed.Chosen().isEmpty()) return typed.Chosen();
    if (dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

// Starts `dialog` in `folder`, with `name` in its field.
void StartIn(QFileDialog& dialog, const QString& folder, const QString& name = QString()) {
    dialog.setDirectory(folder);
    if (!name.isEmpty()) dialog.selectFile(name);
}

// The window manager writes the title above the box, beside its icon and
// buttons; a box narrower than that cuts the title short.
int WidthForTitle(const QString& title) {
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.25);  // title fonts run larger
    constexpr int kIconAndButtons = 160;
    return QFontMetrics(font).horizontalAdvance(title) + kIconAndButtons;
}

// A message box that stands centred on the screen of its window, not over
// the window, where the window system lets a program place its windows.
class TCentredBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);  // sizes the box to its text
        // Before the window system maps it, so it does not move once seen.
        const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
        QRect place(QPoint(), size());
        place.moveCenter(screen->availableGeometry().center());
        move(place.topLeft());
    }
};

// The box belongs to `owner`: transient for it, so that the window manager
// (or the compositor) keeps it over the window and ties it to it.
void ShowBox(QWidget* owner, QMessageBox::Icon icon, const char* name, const QString& text) {
    const QString title = QGuiApplication::applicationDisplayName();
    TCentredBox box(icon, title, text, QMessageBox::Ok, owner);
    box.setObjectName(QLatin1String(name));
    box.setWindowModality(Qt::ApplicationModal);
    // The box sizes itself to its layout: a spacer across it sets the least.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(
            new QSpacerItem(WidthForTitle(title), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
    box.exec();
    GiveBack(owner);
}

}  // namespace

// A run starts where the last one chose a file.
TQtDialogs::TQtDialogs(QWidget* owner) : owner_(owner), lastFolder_(RememberedFolder()) {}

void TQtDialogs::ShowMessage(const QString& text) {
    ShowBox(owner_, QMessageBox::NoIcon, "MessageBox", text);
}

void TQtDialogs::ShowError(const QString& text) {
    ShowBox(owner_, QMessageBox::Critical, "ErrorBox", text);
}

QString TQtDialogs::StartFolder() const {
    return lastFolder_.isEmpty() || !QFileInfo(lastFolder_).isDir() ? QDir::currentPath()
                                                                    : lastFolder_;
}

void TQtDialogs::Confirmed(const QString& path) {
    lastFolder_ = QFileInfo(path).absolutePath();
    RememberChosen(path);
}

std::optional<QString> TQtDialogs::ChooseOpenFile(const QString& initialName,
                                                  const QString& title) {
    const std::unique_ptr<QFileDialog> dialog =
        MakeFileDialog(owner_, "OpenDialog", QFileDialog::AcceptOpen);
    if (!title.isEmpty()) dialog->setWindowTitle(title);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (initialName.isEmpty())
        StartIn(*dialog, StartFolder());
    else
        StartIn(*dialog, QFileInfo(initialName).absolutePath(), QFileInfo(initialName).fileName());
    std::optional<QString> chosen = Run(*dialog);
    if (chosen) Confirmed(*chosen);
    return chosen;
}

std::optional<QString> TQtDialogs::ChooseSaveFile(const QString& title) {
    return ChooseSave(title, false);
}

std::optional<QString> TQtDialogs::ChooseCopyFile(const QString& title) {
    return ChooseSave(title, true);
}

bool TQtDialogs::MayReplace(const QString& path) {
    TCentredBox box(
        QMessageBox::Warning, QGuiApplication::applicationDisplayName(),
        QStringLiteral("Файл %1 уже есть. Заменить его?").arg(QFileInfo(path).fileName()),
        QMessageBox::NoButton, owner_);
    box.setObjectName(QStringLiteral("ReplaceBox"));
    box.setWindowModality(Qt::ApplicationModal);
    box.setInformativeText(QStringLiteral("Копию сохранения нельзя отменить."));
    QPushButton* replace = box.addButton(QStringLiteral("&Заменить"), QMessageBox::AcceptRole);
    QPushButton* keep = box.addButton(QStringLiteral("&Отмена"), QMessageBox::RejectRole);
    replace->setObjectName(QStringLiteral("ReplaceButton"));
    keep->setObjectName(QStringLiteral("CancelButton"));
    // What cannot be undone is not the default.
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    GiveBack(owner_);
    return box.clickedButton() == replace;
}

std::optional<QString> TQtDialogs::ChooseSave(const QString& title, bool askToReplace) {
    const std::unique_ptr<QFileDialog> dialog =
        MakeFileDialog(owner_, "SaveDialog1", QFileDialog::AcceptSave);
    if (!title.isEmpty()) dialog->setWindowTitle(title);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    if (lastSaveName_.isEmpty())
        StartIn(*dialog, StartFolder());
    else
        StartIn(*dialog, QFileInfo(lastSaveName_).absolutePath(),
                QFileInfo(lastSaveName_).fileName());
    std::optional<QString> chosen = Run(*dialog);
    // A name typed and Enter skips Qt's own question: it is asked here, and
    // «Отмена» goes back to the dialog.
    while (askToReplace && chosen && QFileInfo::exists(*chosen) && !MayReplace(*chosen))
        chosen = Run(*dialog);
    if (chosen) {
        // Only a confirmed name: a cancelled one leaves what the next offers.
        lastSaveName_ = *chosen;
        Confirmed(*chosen);
    }
    return chosen;
}

TDialogs::TSaveAnswer TQtDialogs::AskSaveChanges() {
    const QString title = QGuiApplication::applicationDisplayName();
    TCentredBox box(QMessageBox::Warning, title, QStringLiteral("Сохранить изменения?"),
                    QMessageBox::NoButton, owner_);
    box.setObjectName(QStringLiteral("SaveChangesBox"));
    box.setWindowModality(Qt::ApplicationModal);
    box.setInformativeText(
        QStringLiteral("Слова, добавленные или удалённые после последнего "
                       "сохранения, пропадут, если их не сохранить."));
    // Each answer has its mnemonic: Alt+С, Alt+Н, Alt+О.
    QPushButton* save = box.addButton(QStringLiteral("&Сохранить"), QMessageBox::AcceptRole);
    QPushButton* discard =
        box.addButton(QStringLiteral("&Не сохранять"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("&Отмена"), QMessageBox::RejectRole);
    save->setObjectName(QStringLiteral("SaveButton"));
    discard->setObjectName(QStringLiteral("DiscardButton"));
    cancel->setObjectName(QStringLiteral("CancelButton"));
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    GiveBack(owner_);
    if (box.clickedButton() == save) return TSaveAnswer::Save;
    if (box.clickedButton() == discard) return TSaveAnswer::Discard;
    return TSaveAnswer::Cancel;
}

bool TQtDialogs::AskOverwriteChanged(const QString& path) {
    const QString title = QGuiApplication::applicationDisplayName();
    TCentredBox box(QMessageBox::Warning, title,
                    QStringLiteral("Файл изменён другой программой. Перезаписать?"),
                    QMessageBox::NoButton, owner_);
    box.setObjectName(QStringLiteral("ChangedOutsideBox"));
    box.setWindowModality(Qt::ApplicationModal);
    box.setInformativeText(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    QPushButton* overwrite =
        box.addButton(QStringLiteral("Перезаписать"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    overwrite->setObjectName(QStringLiteral("OverwriteButton"));
    cancel->setObjectName(QStringLiteral("CancelButton"));
    // Enter keeps the other program's words.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    GiveBack(owner_);
    return box.clickedButton() == overwrite;
}

}  // namespace wordtrie
