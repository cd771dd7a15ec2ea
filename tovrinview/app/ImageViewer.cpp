#include "ImageViewer.h"

TImageForm::TImageForm(TMainForm *mainForm, QWidget *parent) : QDialog(parent), MainForm(mainForm)
{
    setObjectName(QStringLiteral("ImageForm"));
    setWindowTitle(QStringLiteral("Image viewer"));
}
