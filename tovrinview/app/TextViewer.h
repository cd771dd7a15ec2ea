// The text window: shows a text entry for reading, editing and saving.
#pragma once

#include <QWidget>

class TMainForm;

class TTextViewerForm : public QWidget {
    Q_OBJECT
public:
    explicit TTextViewerForm(TMainForm *mainForm, QWidget *parent = nullptr);

    TMainForm *MainForm;
};
