#include "Keys.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

#include "LineView.h"
#include "UMain.h"

namespace wordtrie {

namespace {

// A button's keys, kept on the button for its tooltip and its screen
// reader's key binding.
constexpr char kKeysProperty[] = "wordtrieKeys";
// Marks the actions that run a button.
constexpr char kButtonProperty[] = "wordtrieButton";

// Qt names the main Enter key "Return"; keyboards and users say Enter.
QString KeyText(const QKeySequence& key) {
    QString text = key.toString(QKeySequence::NativeText);
    text.replace(QLatin1String("Return"), QLatin1String("Enter"));
    // Qt writes "Del" for the key that reads Delete.
    static const QRegularExpression del(QStringLiteral("\\bDel\\b"));
    text.replace(del, QStringLiteral("Delete"));
    return text;
}

// The keys a user presses; a second key that only the keypad has (Enter
// beside Return) is not shown.
QString KeysText(const QList<QKeySequence>& keys) {
    QStringList texts;
    for (const QKeySequence& key : keys) {
        const QString text = KeyText(key);
        if (!texts.contains(text)) texts << text;
    }
    return texts.join(QLatin1String(", "));
}

// The caption without its mnemonic mark: «Добавить» for «&Добавить».
QString Plain(QString caption) {
    return caption.remove(QLatin1Char('&'));
}

void SetButtonKeys(QPushButton* button, const QList<QKeySequence>& keys) {
    button->setProperty(kKeysProperty, QVariant::fromValue(keys));
    button->setToolTip(WithKeys(button->accessibleDescription(), button));
}

// A button of the window as a screen reader sees it, with its keys as the
// press action's key binding: the mnemonic, then the command's key, as
// AT-SPI lays them out ("mnemonic;path;accelerator").
class TCommandButtonAccessible final : public QAccessibleWidget {
public:
    explicit TCommandButtonAccessible(QPushButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QPushButton* Button() const { return static_cast<QPushButton*>(object()); }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (Button()->isDown()) state.pressed = true;
        if (Button()->isDefault()) state.defaultButton = true;
        return state;
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name: {
                const QString name = Button()->accessibleName();
                return name.isEmpty() ? Plain(Button()->text()) : name;
            }
            case QAccessible::Accelerator:
                return Button()->shortcut().toString(QKeySequence::NativeText);
            default:
                return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (Button()->isEnabled()) names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& action) override {
        if (action == pressAction())
            Button()->animateClick();
        else
            QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString& action) const override {
        if (action != pressAction()) return QAccessibleWidget::keyBindingsForAction(action);
        const QString mnemonic = Button()->shortcut().toString(QKeySequence::PortableText);
        const QList<QKeySequence> keys = ButtonKeys(Button());
        const QString accelerator =
            keys.isEmpty() ? QString() : keys.first().toString(QKeySequence::PortableText);
        return {mnemonic + QLatin1String(";;") + accelerator};
    }
};

QAccessibleInterface* ButtonAccessibleFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QPushButton")) return nullptr;
    // Asked for as soon as the button is made, before its keys are set:
    // every button of the window.
    auto* button = qobject_cast<QPushButton*>(object);
    if (!button || !qobject_cast<TMainFrm*>(button->parentWidget())) return nullptr;
    return new TCommandButtonAccessible(button);  // Qt owns it
}

QAction* WindowAction(QWidget* form, const char* name, const QString& text,
                      const QList<QKeySequence>& keys) {
    auto* action = new QAction(text, form);
    action->setObjectName(QLatin1String(name));
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    form->addAction(action);
    return action;
}

// The button's command on its keys, wherever the focus is in the window.
void ButtonAction(QWidget* form, QPushButton* button, const char* name,
                  const QList<QKeySequence>& keys) {
    QAction* action = WindowAction(form, name, Plain(button->text()), keys);
    action->setProperty(kButtonProperty, true);
    QObject::connect(action, &QAction::triggered, button, &QPushButton::click);
    SetButtonKeys(button, keys);
}

}  // namespace

QList<QKeySequence> ButtonKeys(const QPushButton* button) {
    return button->property(kKeysProperty).value<QList<QKeySequence>>();
}

QString WithKeys(const QString& text, const QPushButton* button) {
    const QList<QKeySequence> keys = ButtonKeys(button);
    if (keys.isEmpty()) return text;
    return QStringLiteral("%1 (%2)").arg(text, KeysText(keys));
}

void InstallButtonAccessibility() {
    QAccessible::installFactory(ButtonAccessibleFactory);
}

void InstallKeys(TMainFrm* form) {
    // Add is Enter in the word field (its returnPressed); the other word
    // command is Shift+Enter beside it.
    SetButtonKeys(form->AddBtn, {QKeySequence(Qt::Key_Return)});
    ButtonAction(
        form, form->DelBtn, "DeleteAction",
        {QKeySequence(Qt::SHIFT | Qt::Key_Return), QKeySequence(Qt::SHIFT | Qt::Key_Enter)});
    ButtonAction(form, form->MainBtn, "FindWordsAction",
                 {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)});
    ButtonAction(form, form->ClearBtn, "ClearAction",
                 {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete)});
    ButtonAction(form, form->OpenFileBtn, "OpenAction", {QKeySequence(Qt::CTRL | Qt::Key_O)});
    ButtonAction(form, form->SaveBtn, "SaveAction", {QKeySequence(Qt::CTRL | Qt::Key_S)});

    QAction* help =
        WindowAction(form, "HelpAction", QStringLiteral("Справка"), {QKeySequence(Qt::Key_F1)});
    QObject::connect(help, &QAction::triggered, form, [form] { ShowHelp(form); });
    // Both close the window as its close button does: unsaved words are
    // asked about first.
    QAction* quit =
        WindowAction(form, "QuitAction", QStringLiteral("Закрыть окно"),
                     {QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::Key_W)});
    QObject::connect(quit, &QAction::triggered, form, &QWidget::close);

    // The view's menu shows the keys of its commands, whatever the desktop's
    // habit for context menus.
    for (QAction* action : form->OutputMemo->actions())
        action->setShortcutVisibleInContextMenu(true);
}

QString HelpText(const TMainFrm* form) {
    QStringList lines{QStringLiteral("Команды и их клавиши:")};
    // The buttons, with their keys and their mnemonics (Alt and the
    // underlined letter).
    for (const QPushButton* b : {form->AddBtn, form->DelBtn, form->MainBtn, form->ClearBtn,
                                 form->OpenFileBtn, form->SaveBtn}) {
        QString keys = KeysText(ButtonKeys(b));
        if (b == form->AddBtn) keys += QStringLiteral(" в поле слова");
        lines << QStringLiteral("  %1: %2, %3").arg(Plain(b->text()), keys, KeyText(b->shortcut()));
    }
    // The view's commands, as its menu shows them, then the window's own.
    QList<QAction*> actions = form->OutputMemo->actions();
    actions << form->actions();
    for (const QAction* action : actions) {
        if (action->isSeparator() || action->shortcuts().isEmpty()) continue;
        if (action->property(kButtonProperty).toBool()) continue;  // told above
        lines
            << QStringLiteral("  %1: %2").arg(Plain(action->text()), KeysText(action->shortcuts()));
    }
    lines << QString() << QStringLiteral("В списке слов:")
          << QStringLiteral("  Tab, Shift+Tab: следующий или предыдущий элемент окна")
          << QStringLiteral("  Ctrl+F: к списку, для поиска по мере набора")
          << QStringLiteral(
                 "  буквы, Backspace, Escape: поиск по мере набора: найти, убрать букву, "
                 "закончить")
          << QStringLiteral(
                 "  Up, Down, Page Up, Page Down: на слово или на страницу; "
                 "с Shift выделяет")
          << QStringLiteral("  Left, Right; Home, End: на букву; к началу или концу слова")
          << QStringLiteral("  Ctrl+Home, Ctrl+End: к началу или концу списка")
          << QStringLiteral("  Ctrl+A, Ctrl+C: выделить всё, копировать")
          << QStringLiteral("  Shift+F10, клавиша меню: меню списка");
    return lines.join(QLatin1Char('\n'));
}

void ShowHelp(TMainFrm* form) {
    // Window modal, and transient for the window, as its other boxes are.
    auto* box = new QMessageBox(QMessageBox::Information, QGuiApplication::applicationDisplayName(),
                                HelpText(form), QMessageBox::Close, form);
    box->setObjectName(QStringLiteral("HelpBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setEscapeButton(QMessageBox::Close);
    box->open();
}

}  // namespace wordtrie
