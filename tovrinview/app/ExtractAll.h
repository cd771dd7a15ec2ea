// The extract window: shows the progress of writing every entry out.
#pragma once

#include "Extract.h"

#include <QDialog>

#include <string>

class QCloseEvent;
class QLabel;
class QProgressBar;

namespace tv {
class OpenBundle;
}

class TExtractForm : public QDialog {
    Q_OBJECT
public:
    // mainForm: the window that a run disables and is centred on the screen
    // of; all the dialog asks of it is what any window offers.
    explicit TExtractForm(QWidget *mainForm, QWidget *parent = nullptr);

    // Named as the design names it; only a plain window, reached through owner().
    QWidget *MainForm;
    QLabel *CurFilename;
    QProgressBar *ProgressBar1;

    // Writes every entry of `bundle` below `target` (a file-system path),
    // showing each entry as it goes. The main window is disabled meanwhile;
    // afterwards, also after a failure, it is enabled again and this window
    // is hidden. Errors are thrown on, for the caller's error handler.
    tv::ExtractSummary ExtractFiles(const tv::OpenBundle &bundle, const std::string &target);

    bool isExtracting() const { return m_extracting; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    QWidget *owner() const { return MainForm; }
    void setOwnerEnabled(bool enabled);
    void showCentred();

    bool m_extracting = false;
};
