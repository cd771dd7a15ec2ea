// Every dialog and message box of the viewer goes through Dialogs, so that
// tests can answer them from a script instead of a person.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// What a file dialog is set up with, kept between runs like the window
// designer's dialog components. Filter uses the "Description|pattern|..."
// notation; DefaultExt has no dot.
struct FileDialogState {
    QString Filter;
    QString DefaultExt;
    QString FileName;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The chosen path as the dialog returns it, or nothing on cancel.
    virtual std::optional<QString> openFile(QWidget *parent, const FileDialogState &state) = 0;
    virtual std::optional<QString> saveFile(QWidget *parent, const FileDialogState &state) = 0;
    // A file-system folder, or nothing on cancel.
    virtual std::optional<QString> chooseFolder(QWidget *parent, const QString &title) = 0;
    // Message boxes with one OK button.
    virtual void error(QWidget *parent, const QString &caption, const QString &text) = 0;
    virtual void information(QWidget *parent, const QString &caption, const QString &text) = 0;
    // A question with Yes and No (No the default); true for Yes.
    virtual bool confirm(QWidget *parent, const QString &caption, const QString &text) = 0;
};

// The real dialogs: Qt's file and folder dialogs and message boxes.
class QtDialogs : public Dialogs {
public:
    std::optional<QString> openFile(QWidget *parent, const FileDialogState &state) override;
    std::optional<QString> saveFile(QWidget *parent, const FileDialogState &state) override;
    std::optional<QString> chooseFolder(QWidget *parent, const QString &title) override;
    void error(QWidget *parent, const QString &caption, const QString &text) override;
    void information(QWidget *parent, const QString &caption, const QString &text) override;
    bool confirm(QWidget *parent, const QString &caption, const QString &text) override;
};

// A path whose last component has no '.' gets "." + defaultExt.
QString withDefaultExt(const QString &path, const QString &defaultExt);

// "Bitmap Images (*.bmp)|*.bmp" -> {"Bitmap Images (*.bmp)"}; patterns are
// separated by spaces for Qt, and "*.*" becomes "*" (every file, dotted or not).
QStringList qtNameFilters(const QString &filter);

// Runs the dialog; on OK stores the chosen path (with the default extension
// rule applied) in state.FileName and returns true.
bool executeOpenDialog(Dialogs &dialogs, QWidget *parent, FileDialogState &state);
bool executeSaveDialog(Dialogs &dialogs, QWidget *parent, FileDialogState &state);
