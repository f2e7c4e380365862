// What a screen reader is told in words, beside what the controls show.
#include "Speech.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QWidget>

namespace wordtrie {

namespace {

const QString kSpeechName = QStringLiteral("Speech");

// A status bar of the window holding one notification, neither of them a
// widget, so nothing is drawn and nothing takes the focus. Orca reads a
// notification out when it becomes showing, wherever the focus is, and
// leaves out the role's name for one in a status bar: the user hears the
// text alone. Qt 6.4 has no announcement event to do it with.
class TSpeech final : public QObject {
public:
    explicit TSpeech(QWidget* window);

    void Say(const QString& text);

    QWidget* Window() const { return static_cast<QWidget*>(parent()); }
    QObject* Note() const { return note_; }
    const QString& Text() const { return text_; }
    bool Showing() const { return showing_; }

private:
    QObject* note_;
    QString text_;
    bool showing_ = false;
};

class TBarAccessible final : public QAccessibleObject {
public:
    explicit TBarAccessible(TSpeech* speech) : QAccessibleObject(speech) {}

    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(Speech()->Window());
    }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(Speech()->Note()) : nullptr;
    }
    int childCount() const override { return 1; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == Speech()->Note() ? 0 : -1;
    }
    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::StatusBar; }
    QAccessible::State state() const override { return {}; }

private:
    TSpeech* Speech() const { return static_cast<TSpeech*>(object()); }
};

class TNoteAccessible final : public QAccessibleObject {
public:
    TNoteAccessible(QObject* note, TSpeech* speech) : QAccessibleObject(note), speech_(speech) {}

    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(speech_);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? speech_->Text() : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !speech_->Showing();
        return state;
    }

private:
    TSpeech* speech_;
};

TSpeech::TSpeech(QWidget* window) : QObject(window), note_(new QObject(this)) {
    setObjectName(kSpeechName);
    // Qt's cache owns the interfaces and deletes each with its object.
    QAccessible::registerAccessibleInterface(new TBarAccessible(this));
    QAccessible::registerAccessibleInterface(new TNoteAccessible(note_, this));
}

void TSpeech::Say(const QString& text) {
    QAccessibleInterface* note = QAccessible::queryAccessibleInterface(note_);
    // Orca speaks a notification as it becomes showing: one already showing
    // is hidden first, so that the same text is said again.
    if (showing_) {
        showing_ = false;
        QAccessibleEvent hide(note, QAccessible::ObjectHide);
        QAccessible::updateAccessibility(&hide);
    }
    text_ = text;
    showing_ = true;
    QAccessibleEvent show(note, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&show);
}

}  // namespace

void Speak(QWidget* from, const QString& text) {
    if (!from || text.isEmpty() || !QAccessible::isActive()) return;
    QWidget* window = from->window();
    auto* speech = dynamic_cast<TSpeech*>(
        window->findChild<QObject*>(kSpeechName, Qt::FindDirectChildrenOnly));
    if (!speech) speech = new TSpeech(window);
    speech->Say(text);
}

QString SearchMissText(const QString& typed) {
    return QStringLiteral("Нет слов на \"%1\"").arg(typed);
}

}  // namespace wordtrie
