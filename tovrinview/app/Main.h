// The main window: the entry list of the open bundle, the facts of the
// selected entry, the actions on it and the preview. The bundle itself is a
// BundleDocument and the commands on it BundleCommands; the window keeps its
// widgets, shows the document and wires the widgets to the commands.
#pragma once

#include "BundleCommands.h"
#include "BundleDocument.h"
#include "BundleWriter.h"
#include "Dialogs.h"
#include "EntryWindowHost.h"
#include "PictureEntry.h"
#include "TempFiles.h"

#include <QMainWindow>

#include <functional>
#include <string>

class QAction;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPushButton;
class QSplitter;
class QStatusBar;
class EntryList;
class PreviewPane;
class TExtractForm;
class TImageForm;
class TMediaPlayer;
class TTextViewerForm;

// The host of the image and text windows' commands.
class TMainForm : public QMainWindow, public EntryWindowHost, private CommandHost {
    Q_OBJECT
public:
    // tempBase: where the run's private temporary directory is made (empty:
    // the system's temporary directory).
    explicit TMainForm(Dialogs &dialogs, const std::string &tempBase = {}, QWidget *parent = nullptr);
    ~TMainForm() override;

    // The other windows of the program, set once they exist.
    void setForms(TImageForm *imageForm, TTextViewerForm *textViewerForm, TExtractForm *extractForm);
    TImageForm *imageWindow() const { return m_imageWindow; }
    TTextViewerForm *textWindow() const { return m_textWindow; }
    TExtractForm *extractWindow() const { return m_extractWindow; }

    // The open bundle and the commands on it.
    const BundleDocument &document() const { return m_document; }
    BundleDocument &document() { return m_document; }
    BundleCommands &commands() { return m_commands; }
    tv::TempFiles &tempFiles() { return m_tempFiles; }

    // ---- opening a bundle by its path ----------------------------------------
    // What "Open bundle..." does once the dialog has given a path; the menu,
    // the command line and a drop all open through it. Errors are thrown to
    // the caller's runCommand.
    void openBundle(const QString &path);
    // openBundle(path) as a command of its own once the event loop gets to
    // it, so that a drop's sender is not kept waiting for the open.
    void openBundleLater(const QString &path);
    // The first local file (not a folder) that a drag carries, or empty.
    static QString draggedBundle(const QMimeData *data);
    // The dialog "Open bundle..." runs, as the last open left it.
    const FileDialogState &openDialog() const { return m_openDialog; }

    // ---- the commands of the menu and the buttons -------------------------------
    // The action of the selected entry's type (the action button, Enter, a
    // double click): only the name decides, never the button's state.
    void runEntryAction();
    // "Save file...": the selected entry's bytes as stored, to a chosen file.
    void saveEntryFile();
    // "Save as BMP...": the selected picture entry as a BMP file.
    void saveEntryAsBmp();
    // "Extract all...": every entry of the bundle below a chosen folder.
    void extractAll();
    // "Replace entry...": a file's bytes in place of the selected entry.
    void replaceSelectedEntry();

    // ---- the entry actions ---------------------------------------------------------
    // What runEntryAction runs for an entry's type. Virtual so that a test
    // can see which one the dispatch chose.
    virtual void viewTileScreen();
    virtual void viewText();
    virtual void viewFont();
    virtual void viewTgaImage();
    virtual void viewBitmap();
    virtual void playAudio();

    // ---- changing the open bundle -----------------------------------------------
    // Puts `newBytes` into the open bundle in place of entry `entry` (its
    // place in the bundle's table, whatever the filter shows), once the user
    // has said yes to a question naming the bundle, the entry and `fromText`
    // (where the bytes come from); then opens the bundle again with the same
    // entry selected. False when the user said no. A bundle
    // that changed on disk since it was opened is refused (thrown, like
    // every failure, with nothing changed).
    bool ReplaceEntryInBundle(int entry, tv::EntryBytes newBytes, const QString &fromText) override;

    // The selected entry's place in the bundle's table, or -1 when none is
    // selected.
    int selectedRow() const { return m_document.selected(); }

    // Status bar panels 0 and 1; setting one repaints the bar at once.
    void setStatusText(int panel, const QString &text) override;
    QString statusText(int panel) const;

    // The program's own messages: one OK button, the application title as caption.
    void showError(const QString &text) override;
    void showInformation(const QString &text) override;
    // Runs a command through the general error handler.
    void runCommand(const std::function<void()> &command);

    Dialogs &dialogs() override { return m_dialogs; }
    FileDialogState &saveDialog() override { return m_saveDialog; }
    // Replaces the audio player (the window takes ownership).
    void setMediaPlayer(TMediaPlayer *player);

    static QString displayName(const std::string &rawName) { return entryDisplayName(rawName); }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool confirm(const QString &text) override;

    // The window's controls, built in the order they stand in it: the list
    // with its filter, the panel with the "File info" and "Actions" boxes,
    // the status bar; then the keyboard's ways and the handlers.
    void buildControls();
    void buildEntryList();
    void buildEntryPanel();
    QWidget *buildFileInfoBox(QWidget *panel);
    QWidget *buildActionsBox(QWidget *panel);
    void buildStatusBar();
    void buildKeyboard();
    void connectControls();
    void buildMenu();

    // Menu commands of their own.
    void chooseBundle();
    void showAbout();
    void closeWindow();

    // Fills the list with the entries the document has read.
    void showEntries();
    // Shows the entries whose names contain `text` (BundleDocument::setFilter).
    void filterEntries(const QString &text);
    void clearFilter();
    // Selects the entry at `row` of the list without the list's signal,
    // the document following.
    void selectListRow(int row);
    // The list's selection changed: the document follows, and the facts,
    // buttons and preview show the selected entry.
    void showSelectedEntry();
    void listKeyPressed(QChar key);

    // The selected entry, or null when the list is empty or nothing is
    // selected: the test every entry command starts with.
    const tv::BundleEntry *selectedIfListed() const;
    // The selected entry as the image and text windows are given it.
    ShownEntry selectedForWindow() const;
    // The one place that sizes the image window for a picture: an outer size
    // of width + 8 by height + 46, the picture width by height.
    void sizeImageWindow(int width, int height);
    // The image window's actions on decoded pictures.
    void showDecoded(const char *extension, tv::PictureKind kind);
    // The player's notification: closes it once a playback has stopped.
    void playerNotified(TMediaPlayer *sender);
    // What closing the window lets go of: the bundle, the temporary files,
    // the player. Every step runs even when one before it failed.
    void releaseAll();

    Dialogs &m_dialogs;
    tv::TempFiles m_tempFiles;
    BundleDocument m_document;
    BundleCommands m_commands;

    TImageForm *m_imageWindow = nullptr;
    TTextViewerForm *m_textWindow = nullptr;
    TExtractForm *m_extractWindow = nullptr;

    FileDialogState m_openDialog;
    FileDialogState m_saveDialog;
    // The file whose bytes "Replace entry..." puts into the bundle.
    FileDialogState m_replaceDialog;

    QSplitter *m_splitter = nullptr;
    // "Filter" above the list: narrows it to the entries whose names contain
    // the text (Ctrl+F focuses it, Esc clears it).
    QLineEdit *m_filter = nullptr;
    EntryList *m_entryList = nullptr;
    // The selected entry's facts in the "File info" box.
    QLabel *m_nameValue = nullptr;
    QLabel *m_offsetValue = nullptr;
    QLabel *m_sizeValue = nullptr;
    QLabel *m_typeValue = nullptr;
    // The "Actions" box: the entry's action, "Save as BMP...", "Save file...".
    QPushButton *m_actionButton = nullptr;
    QPushButton *m_saveBmpButton = nullptr;
    QPushButton *m_saveFileButton = nullptr;
    // The selected entry's preview, in the room under the two boxes.
    PreviewPane *m_preview = nullptr;
    TMediaPlayer *m_player = nullptr;
    QStatusBar *m_statusBar = nullptr;
    QLabel *m_statusPanels[2] = {nullptr, nullptr};
    QAction *m_openAction = nullptr;
    QAction *m_extractAllAction = nullptr;
    QAction *m_replaceAction = nullptr;
    QAction *m_exitAction = nullptr;
    QAction *m_aboutAction = nullptr;

    // Status panel 0's text from before the filter was set.
    QString m_unfilteredStatus;
    bool m_closed = false;
};
