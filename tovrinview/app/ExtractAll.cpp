#include "ExtractAll.h"

TExtractForm::TExtractForm(TMainForm *mainForm, QWidget *parent) : QDialog(parent), MainForm(mainForm)
{
    setObjectName(QStringLiteral("ExtractForm"));
    setWindowTitle(QStringLiteral("Extracting all files"));
}
