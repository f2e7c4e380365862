#pragma once

#include <QFont>
#include <QPoint>
#include <QStringList>

class QLineEdit;
class QPushButton;
class QWidget;

namespace wordtrie {

class TLineView;

// The main window's components and their places, sizes and captions.
struct TMainFrmLayout {
    // Where the window is designed to appear on the screen.
    static constexpr QPoint kDesignedPos{407, 231};

    TLineView* OutputMemo = nullptr;
    QLineEdit* WrdEdit = nullptr;
    QPushButton* AddBtn = nullptr;
    QPushButton* DelBtn = nullptr;
    QPushButton* OpenFileBtn = nullptr;
    QPushButton* MainBtn = nullptr;
    QPushButton* SaveBtn = nullptr;
    QPushButton* ClearBtn = nullptr;

    // Creates the components as children of `form` and lays them out.
    void SetupUi(QWidget* form);
};

// The window's font families, best first: Tahoma as designed, then fonts that
// Debian ships whose widths fit every caption at 11 pixels.
QStringList FormFontFamilies();

// The window's font: the first of `families` that is installed, 11 pixels.
QFont FormFont(const QStringList& families = FormFontFamilies());

// Narrows the form's font just enough for every button caption to fit in
// its button, for a font whose letters are too wide. Returns the stretch
// it set (100 when the captions fit as they are).
int FitCaptions(QWidget* form);

// Moves the window to `designed` when the whole window fits there on the
// screen that holds that point, or else to the nearest place on that screen
// where it does.
void PlaceOnScreen(QWidget* form, QPoint designed);

}  // namespace wordtrie
