// The extract window: shows the progress of writing every entry out.
#pragma once

#include <QDialog>

class TMainForm;

class TExtractForm : public QDialog {
    Q_OBJECT
public:
    explicit TExtractForm(TMainForm *mainForm, QWidget *parent = nullptr);

    TMainForm *MainForm;
};
