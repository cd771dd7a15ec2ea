#include "TextViewer.h"

TTextViewerForm::TTextViewerForm(TMainForm *mainForm, QWidget *parent)
    : QWidget(parent, Qt::Window), MainForm(mainForm)
{
    setObjectName(QStringLiteral("TextViewerForm"));
    setWindowTitle(QStringLiteral("Text viewer"));
}
