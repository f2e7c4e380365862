#include "Keys.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

#include "Commands.h"
#include "LineView.h"
#include "UMain.h"

namespace wordtrie {

namespace {

// A button's keys, kept on the button for its tooltip and its screen
// reader's key binding.
constexpr char kKeysProperty[] = "wordtrieKeys";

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

// An action of `owner` on `keys`, working wherever the focus is in the
// window.
QAction* MakeAction(QWidget* owner, const QString& name, const QString& text,
                    const QList<QKeySequence>& keys) {
    auto* action = new QAction(text, owner);
    action->setObjectName(name);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    owner->addAction(action);
    return action;
}

// The name of the action a command is made as.
QString ActionName(const TCommand& command) {
    QString name = QLatin1String(command.name);
    if (command.place == TCommand::TPlace::Button) name += QLatin1String("Action");
    return name;
}

// The button's command on its keys, wherever the focus is in the window.
void ButtonAction(QWidget* form, QPushButton* button, const TCommand& command) {
    QAction* action = MakeAction(form, ActionName(command), Plain(button->text()), command.keys);
    QObject::connect(action, &QAction::triggered, button, &QPushButton::click);
    SetButtonKeys(button, command.keys);
}

// The help's line of a command: its caption and its keys, and a button's
// mnemonic.
QString HelpLine(const TCommand& command, const TMainFrm* form) {
    QString keys = KeysText(command.keys);
    if (command.reach == TCommand::TReach::WordField) keys += QStringLiteral(" в поле слова");
    const QString caption = Plain(command.caption);
    // The list's keys come first, as the list's other keys are told.
    if (command.place == TCommand::TPlace::List)
        return QStringLiteral("  %1: %2").arg(keys, caption);
    if (command.place != TCommand::TPlace::Button)
        return QStringLiteral("  %1: %2").arg(caption, keys);
    const auto* button = form->findChild<const QPushButton*>(QLatin1String(command.name));
    return QStringLiteral("  %1: %2, %3").arg(caption, keys, KeyText(button->shortcut()));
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

void InstallCommands(TMainFrm* form) {
    QWidget* view = form->OutputMemo;
    for (const TCommand& command : Commands()) {
        switch (command.place) {
            case TCommand::TPlace::Button: {
                auto* button = form->findChild<QPushButton*>(QLatin1String(command.name));
                QObject::connect(button, &QPushButton::clicked, form, command.slot);
                if (command.reach == TCommand::TReach::WordField) {
                    QObject::connect(form->WrdEdit, &QLineEdit::returnPressed, form, command.slot);
                    SetButtonKeys(button, command.keys);
                } else {
                    ButtonAction(form, button, command);
                }
                break;
            }
            case TCommand::TPlace::ViewMenu: {
                if (command.separated) {
                    auto* separator = new QAction(view);
                    separator->setSeparator(true);
                    view->addAction(separator);
                }
                QAction* action =
                    MakeAction(view, ActionName(command), command.caption, command.keys);
                // The view's menu shows the keys of its commands, whatever
                // the desktop's habit for context menus.
                action->setShortcutVisibleInContextMenu(true);
                if (command.withFile)
                    QObject::connect(action, &QAction::triggered, form,
                                     [form, &command] { form->FileWordsClick(command); });
                else
                    QObject::connect(action, &QAction::triggered, form, command.slot);
                break;
            }
            case TCommand::TPlace::Window:
            case TCommand::TPlace::List:
                QObject::connect(
                    MakeAction(form, ActionName(command), command.caption, command.keys),
                    &QAction::triggered, form, command.slot);
                break;
        }
    }
}

QAction* CommandAction(const TMainFrm* form, const char* name) {
    return form->findChild<QAction*>(ActionName(CommandNamed(name)));
}

QString HelpText(const TMainFrm* form) {
    QStringList lines{QStringLiteral("Команды и их клавиши:")};
    QStringList listLines;
    for (const TCommand& command : Commands())
        (command.place == TCommand::TPlace::List ? listLines : lines) << HelpLine(command, form);
    // The view's own keys, Qt's standard ones, as it takes them.
    const QString selectCopy =
        KeysText({QKeySequence(QKeySequence::SelectAll), QKeySequence(QKeySequence::Copy)});
    lines << QString() << QStringLiteral("В списке слов:")
          << QStringLiteral("  Tab, Shift+Tab: следующий или предыдущий элемент окна") << listLines
          << QStringLiteral(
                 "  буквы, Backspace, Escape: поиск по мере набора: найти, убрать букву, "
                 "закончить")
          << QStringLiteral(
                 "  Up, Down, Page Up, Page Down: на слово или на страницу; "
                 "с Shift выделяет")
          << QStringLiteral("  Left, Right; Home, End: на букву; к началу или концу слова")
          << QStringLiteral("  Ctrl+Home, Ctrl+End: к началу или концу списка")
          << QStringLiteral("  %1: выделить всё, копировать").arg(selectCopy)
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
