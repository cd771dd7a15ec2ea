// Program start: the application object and the four windows of one run.
#pragma once

#include <QApplication>

#include <memory>
#include <string>

class Dialogs;
class TMainForm;
class TImageForm;
class TTextViewerForm;
class TExtractForm;

// The application object. Its notify() is the last net: an exception that a
// handler let through is shown in the general error box and goes no further,
// so none ever crosses the event loop.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);
    void setDialogs(Dialogs *dialogs) { m_dialogs = dialogs; }
    bool notify(QObject *receiver, QEvent *event) override;

private:
    Dialogs *m_dialogs = nullptr;
};

// The four windows, created in the program's fixed order; the first is the
// main window. They live until the program ends.
class Forms {
public:
    explicit Forms(Dialogs &dialogs, const std::string &tempBase = {});
    ~Forms();
    Forms(const Forms &) = delete;
    Forms &operator=(const Forms &) = delete;

    TMainForm *MainForm;
    TImageForm *ImageForm;
    TTextViewerForm *TextViewerForm;
    TExtractForm *ExtractForm;
};
