#include "Application.h"

#include "Dialogs.h"
#include "ExtractAll.h"
#include "GeneralErrorHandler.h"
#include "ImageViewer.h"
#include "Main.h"
#include "TextViewer.h"

#include <exception>

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) { tv::setApplicationTitle(); }

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (m_dialogs) {
            std::exception_ptr caught = std::current_exception();
            tv::runCommand(*m_dialogs, activeWindow(), [caught] { std::rethrow_exception(caught); });
        }
        return false;
    }
}

Forms::Forms(Dialogs &dialogs, const std::string &tempBase)
{
    MainForm = new TMainForm(dialogs, tempBase);
    ImageForm = new TImageForm(MainForm);
    TextViewerForm = new TTextViewerForm(MainForm);
    ExtractForm = new TExtractForm(MainForm);
    MainForm->setForms(ImageForm, TextViewerForm, ExtractForm);
    // Closing the main window ends the program even while another window shows.
    for (QWidget *w : {static_cast<QWidget *>(ImageForm), static_cast<QWidget *>(TextViewerForm),
                       static_cast<QWidget *>(ExtractForm)})
        w->setAttribute(Qt::WA_QuitOnClose, false);
}

Forms::~Forms()
{
    delete ExtractForm;
    delete TextViewerForm;
    delete ImageForm;
    delete MainForm;
}
