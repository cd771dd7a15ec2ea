// The image window: shows one picture at its natural size, modally.
#pragma once

#include <QDialog>

class TMainForm;

class TImageForm : public QDialog {
    Q_OBJECT
public:
    explicit TImageForm(TMainForm *mainForm, QWidget *parent = nullptr);

    TMainForm *MainForm;
};
