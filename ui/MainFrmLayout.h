#pragma once

class QLineEdit;
class QPushButton;
class QWidget;

namespace wordtrie {

class TLineView;

// The main window's components and their places, sizes and captions.
struct TMainFrmLayout {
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

}  // namespace wordtrie
