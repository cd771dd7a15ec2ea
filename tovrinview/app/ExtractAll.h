// The extract window: shows the progress of writing every entry out.
#pragma once

#include "Extract.h"

#include <QDialog>

#include <string>

class QCloseEvent;
class QLabel;
class QProgressBar;
class TMainForm;

class TExtractForm : public QDialog {
    Q_OBJECT
public:
    explicit TExtractForm(TMainForm *mainForm, QWidget *parent = nullptr);

    TMainForm *MainForm;
    QLabel *CurFilename;
    QProgressBar *ProgressBar1;

    // Writes every entry of the main window's open bundle below `target` (a
    // file-system path), showing each entry as it goes. The main window is
    // disabled meanwhile; afterwards, also after a failure, it is enabled
    // again and this window is hidden. Errors are thrown on.
    tv::ExtractSummary ExtractFiles(const std::string &target);

    bool isExtracting() const { return m_extracting; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void showCentred();

    bool m_extracting = false;
};
