#include "MainFrmLayout.h"

#include <QFont>
#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "LineView.h"

namespace wordtrie {

namespace {

// Tahoma at 11 pixels (8 points at 96 dpi), or the closest sans-serif here.
QFont FormFont() {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    if (QFontInfo(font).family() != QLatin1String("Tahoma"))
        font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"),
                          QStringLiteral("Liberation Sans"), QStringLiteral("Sans Serif")});
    return font;
}

template <typename T>
T* Place(QWidget* form, const char* name, int left, int top, int width, int height) {
    auto* widget = new T(form);  // owned by the form, as Qt widgets are
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QPushButton* Button(QWidget* form, const char* name, const QString& caption, int left, int top,
                    int width, int height) {
    QPushButton* button = Place<QPushButton>(form, name, left, top, width, height);
    button->setText(caption);
    return button;
}

}  // namespace

void TMainFrmLayout::SetupUi(QWidget* form) {
    form->setObjectName(QStringLiteral("MainFrm"));
    form->setWindowTitle(QStringLiteral("MainFrm"));
    form->setFont(FormFont());
    form->setBackgroundRole(QPalette::Button);
    form->setAutoFillBackground(true);
    form->setFixedSize(453, 489);
    form->move(407, 231);

    OutputMemo = Place<TLineView>(form, "OutputMemo", 8, 8, 273, 473);
    WrdEdit = Place<QLineEdit>(form, "WrdEdit", 287, 8, 162, 21);
    AddBtn = Button(form, "AddBtn", QStringLiteral("Добавить"), 288, 32, 81, 33);
    DelBtn = Button(form, "DelBtn", QStringLiteral("Удалить"), 368, 32, 81, 33);
    OpenFileBtn = Button(form, "OpenFileBtn", QStringLiteral("Открыть файл"), 287, 127, 82, 33);
    MainBtn = Button(form, "MainBtn", QStringLiteral("Найти слова"), 287, 94, 162, 33);
    SaveBtn = Button(form, "SaveBtn", QStringLiteral("Сохранить"), 288, 159, 80, 33);
    ClearBtn = Button(form, "ClearBtn", QStringLiteral("Очистить"), 288, 189, 81, 33);
    // Enter in the word field runs Add: shown as the default button.
    AddBtn->setDefault(true);

    QWidget::setTabOrder(OutputMemo, WrdEdit);
    QWidget::setTabOrder(WrdEdit, AddBtn);
    QWidget::setTabOrder(AddBtn, DelBtn);
    QWidget::setTabOrder(DelBtn, OpenFileBtn);
    QWidget::setTabOrder(OpenFileBtn, MainBtn);
    QWidget::setTabOrder(MainBtn, SaveBtn);
    QWidget::setTabOrder(SaveBtn, ClearBtn);
}

}  // namespace wordtrie
