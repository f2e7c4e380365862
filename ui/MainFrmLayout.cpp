#include "MainFrmLayout.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "Commands.h"
#include "LineView.h"

namespace wordtrie {

namespace {

template <typename T>
T* Place(QWidget* form, const char* name, int left, int top, int width, int height) {
    auto* widget = new T(form);  // owned by the form, as Qt widgets are
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// The button of the command named `name`, with its caption and description.
QPushButton* Button(QWidget* form, const char* name, int left, int top, int width, int height) {
    const TCommand& command = CommandNamed(name);
    QPushButton* button = Place<QPushButton>(form, name, left, top, width, height);
    // The caption's mnemonic (Alt and the letter after '&') presses it; a
    // screen reader says the caption without the mark.
    button->setText(command.caption);
    button->setAccessibleName(QString(command.caption).remove(QLatin1Char('&')));
    button->setAccessibleDescription(command.description);
    return button;
}

// The room a button's style leaves for its caption.
int CaptionRoom(const QPushButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    if (button.isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    if (button.autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
    return button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button).width();
}

// The window manager's frame is known only once the window is up: then the
// window is placed once more with it, so that the frame fits as well.
class TPlaceWithFrame final : public QObject {
public:
    TPlaceWithFrame(QWidget* form, QPoint designed) : QObject(form), designed_(designed) {
        form->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* form = static_cast<QWidget*>(watched);
        const bool framed = form->frameGeometry().size() != form->size();
        if ((event->type() == QEvent::Move || event->type() == QEvent::Show) && framed &&
            form->isVisible()) {
            form->removeEventFilter(this);
            PlaceOnScreen(form, designed_);
            deleteLater();
        }
        return false;
    }

private:
    QPoint designed_;
};

}  // namespace

QStringList FormFontFamilies() {
    // DejaVu Sans Condensed (fonts-dejavu-extra) has Tahoma's narrow
    // humanist shapes; Liberation Sans has Arial's widths.
    return {QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
            QStringLiteral("Liberation Sans"), QStringLiteral("Arial")};
}

QFont FormFont(const QStringList& families) {
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(11);  // 8 points at 96 dpi
    font.setStyleHint(QFont::SansSerif);
    return font;
}

int FitCaptions(QWidget* form) {
    QFont font = form->font();
    font.setStretch(QFont::AnyStretch);
    form->setFont(font);
    double needed = 1.0;
    for (const QPushButton* button : form->findChildren<QPushButton*>()) {
        const int width = button->fontMetrics().horizontalAdvance(
            QString(button->text()).remove(QLatin1Char('&')));
        const int room = CaptionRoom(*button);
        if (room > 0 && width > room) needed = std::max(needed, double(width) / room);
    }
    if (needed == 1.0) return 100;
    const int stretch = std::max(50, static_cast<int>(std::floor(100.0 / needed)));
    font.setStretch(stretch);
    form->setFont(font);
    return stretch;
}

void PlaceOnScreen(QWidget* form, QPoint designed) {
    QScreen* screen = QGuiApplication::screenAt(designed);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return form->move(designed);
    QRect room = screen->availableGeometry();
    // At a fractional scale (Xft.dpi 144: 1.5) the frame's margins and the
    // window's place are rounded to whole logical pixels, and the frame may
    // come out a device pixel larger than told: one logical pixel is kept
    // free at the right and the bottom for it.
    const qreal scale = form->devicePixelRatioF();
    if (scale != std::floor(scale)) room.adjust(0, 0, -1, -1);
    // With the frame, once the window system has told its size.
    const QSize size = form->frameGeometry().size();
    const int x = std::clamp(designed.x(), room.left(),
                             std::max(room.left(), room.left() + room.width() - size.width()));
    const int y = std::clamp(designed.y(), room.top(),
                             std::max(room.top(), room.top() + room.height() - size.height()));
    form->move(x, y);
}

void TMainFrmLayout::SetupUi(QWidget* form) {
    form->setObjectName(QStringLiteral("MainFrm"));
    form->setWindowTitle(QStringLiteral("MainFrm"));
    form->setFont(FormFont());
    form->setBackgroundRole(QPalette::Button);
    form->setAutoFillBackground(true);
    form->setFixedSize(453, 489);

    OutputMemo = Place<TLineView>(form, "OutputMemo", 8, 8, 273, 473);
    OutputMemo->setAccessibleName(QStringLiteral("Список слов"));
    OutputMemo->setAccessibleDescription(
        QStringLiteral("Все слова набора по алфавиту, по одному в строке"));
    WrdEdit = Place<QLineEdit>(form, "WrdEdit", 287, 8, 162, 21);
    WrdEdit->setAccessibleName(QStringLiteral("Слово"));
    WrdEdit->setAccessibleDescription(
        QStringLiteral("Слово из строчных латинских букв; Enter добавляет его"));
    AddBtn = Button(form, "AddBtn", 288, 32, 81, 33);
    DelBtn = Button(form, "DelBtn", 368, 32, 81, 33);
    OpenFileBtn = Button(form, "OpenFileBtn", 287, 127, 82, 33);
    MainBtn = Button(form, "MainBtn", 287, 94, 162, 33);
    SaveBtn = Button(form, "SaveBtn", 288, 159, 80, 33);
    ClearBtn = Button(form, "ClearBtn", 288, 189, 81, 33);
    // Enter in the word field runs Add: shown as the default button.
    AddBtn->setDefault(true);
    FitCaptions(form);
    PlaceOnScreen(form, kDesignedPos);
    new TPlaceWithFrame(form, kDesignedPos);  // owned by the form; goes once it has placed it

    QWidget::setTabOrder(OutputMemo, WrdEdit);
    QWidget::setTabOrder(WrdEdit, AddBtn);
    QWidget::setTabOrder(AddBtn, DelBtn);
    QWidget::setTabOrder(DelBtn, OpenFileBtn);
    QWidget::setTabOrder(OpenFileBtn, MainBtn);
    QWidget::setTabOrder(MainBtn, SaveBtn);
    QWidget::setTabOrder(SaveBtn, ClearBtn);
}

}  // namespace wordtrie
