// The main window: the entry list of the open bundle, the facts of the
// selected entry, the actions on it, and the state every command shares.
#pragma once

#include "AtomicFile.h"
#include "Bundle.h"
#include "BundleWriter.h"
#include "Dialogs.h"
#include "EntryWindowHost.h"
#include "OpenBundle.h"
#include "PictureEntry.h"
#include "TempFiles.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QFrame;
class QMimeData;
class QGroupBox;
class QLabel;
class QLineEdit;
class EntryList;
class QMenu;
class QAction;
class QPushButton;
class QSplitter;
class QStatusBar;
class TMediaPlayer;
class TImageForm;
class TTextViewerForm;
class TExtractForm;
class PreviewPane;

// The host of the image and text windows' commands.
class TMainForm : public QMainWindow, public EntryWindowHost {
    Q_OBJECT
public:
    // tempBase: where the run's private temporary directory is made (empty:
    // the system's temporary directory).
    explicit TMainForm(Dialogs &dialogs, const std::string &tempBase = {}, QWidget *parent = nullptr);
    ~TMainForm() override;

    // The other windows of the program, set once they exist.
    void setForms(TImageForm *imageForm, TTextViewerForm *textViewerForm, TExtractForm *extractForm);
    TImageForm *ImageForm = nullptr;
    TTextViewerForm *TextViewerForm = nullptr;
    TExtractForm *ExtractForm = nullptr;

    // Controls, named as their objectName.
    EntryList *ListBox1;
    // "Filter" above the list: narrows it to the entries whose names contain
    // the text (Ctrl+F focuses it, Esc clears it).
    QLineEdit *EntryFilter;
    QSplitter *Splitter1;
    QFrame *Panel1;
    QGroupBox *GroupBox2;
    QLabel *Label1, *Label2, *Label3, *Label4;
    QLabel *lFilename, *lOffset, *lSize, *lType;
    QGroupBox *GroupBox1;
    QPushButton *Button4, *btnSaveBMP, *Button2;
    // The selected entry's preview, in the room under the two boxes.
    PreviewPane *Preview;
    TMediaPlayer *MediaPlayer1 = nullptr;
    QStatusBar *StatusBar1;
    QMenu *File1, *Help1;
    QAction *OpenLAB1, *Extractall1, *Replaceentry1, *N1, *Exit1, *About1;

    FileDialogState OpenDialog1;
    FileDialogState SaveDialog1;
    // The file whose bytes "Replace entry..." puts into the bundle.
    FileDialogState ReplaceDialog1;

    // State shared by the commands. The open bundle keeps its designer name
    // LABFile, though it now holds the header and the entries with the file.
    tv::OpenBundle LABFile;
    // The whole entry table was read (LABFile.complete() of the last open).
    bool LABOpen = false;
    QString LABName;
    tv::LABHeader LABHeader;
    // The layout the open bundle's entry table was read in.
    tv::LabLayout LABLayout = tv::LabLayout::newer;
    bool AudioOpen = false;

    // Handlers. The menu items, buttons and list run them through runCommand.
    void FormCreate();
    void FormClose();
    void btnLoadLAB();
    void Exit1Click();
    void About1Click();
    void ListBox1Click();
    void ListBox1KeyPress(QChar key);
    void btnAction();
    void btnSaveFile();
    void btnExtractAll();
    void btnSaveBMPClick();
    // "Replace entry...": a file's bytes in place of the selected entry.
    void btnReplaceEntry();

    // ---- changing the open bundle -----------------------------------------------
    // Puts `newBytes` into the open bundle in place of entry `entry` (its
    // place in the bundle's table, whatever the filter shows), once the user
    // has said yes to a question naming the bundle, the entry and `fromText`
    // (where the bytes come from); then opens the bundle again with the same
    // entry selected. False when the user said no. A bundle
    // that changed on disk since it was opened is refused (thrown, like
    // every failure, with nothing changed).
    bool ReplaceEntryInBundle(int entry, tv::EntryBytes newBytes, const QString &fromText) override;

    // ---- entry actions ---------------------------------------------------------
    // What btnAction runs for an entry's type. Virtual so that a test can
    // see which one the dispatch chose.
    virtual void btnViewTil();
    virtual void btnViewText();
    virtual void btnShowLAF();
    virtual void btnShowTGA();
    virtual void btnShowBMP();
    virtual void btnPlayAif();
    // Copies the selected ".bmp" entry into `stream` (a BMP image stream,
    // tv::BmpStream, which the caller passes empty). It stays empty when the
    // entry has no size or the copy fails.
    void ReadBMPImage(std::vector<std::uint8_t> &stream);
    // The picture decoders: each decodes the selected entry into `stream`
    // (passed empty), sizes the image window for the picture and shows its
    // progress in status panel 1, empty again when it returns. After the size
    // message or an unopenable temporary file `stream` stays empty; a damaged
    // entry throws and leaves it empty.
    void ReadTGAImage(std::vector<std::uint8_t> &stream);
    void ReadTilImage(std::vector<std::uint8_t> &stream);
    void ReadLAFFont(std::vector<std::uint8_t> &stream);
    // The one place that sizes the image window for a picture: an outer size
    // of width + 8 by height + 46, Image1 width by height.
    void SizeImageWindow(int width, int height);

    // The entries of the list, row by row; names are the bundle's own bytes.
    int entryCount() const { return int(LABFile.entries().size()); }
    const tv::BundleEntry &entryAt(int row) const { return LABFile.entries().at(std::size_t(row)); }
    // The record and raw name of the selected item, or null when none is selected.
    const tv::TFileHeader *SelectedEntry() const;
    const std::string *SelectedEntryName() const;
    // The selected entry's raw name, or null when the list is empty or
    // nothing is selected: the test every entry command starts with.
    const std::string *selectedNameIfListed() const;
    // The index of the selected entry (its row in the list while no filter
    // is set), or -1 when none is selected.
    int selectedRow() const;

    // ---- the entry filter --------------------------------------------------------
    // Shows only the entries whose names contain `text`, by the command
    // line's pattern rule (letter case ignored, "/" and "\" alike, "*" and
    // "?" wildcards); an empty text shows every entry again. The selected
    // entry stays selected while it is shown, else the first shown one is.
    void FilterEntries(const QString &text);

    // Shows the size message and returns false for an entry of no size.
    bool CheckEntrySize(const tv::TFileHeader &entry);
    void CopyEntryData(const tv::TFileHeader &entry, tv::ByteSink &sink);

    // Status bar panels 0 and 1; setting one repaints the bar at once.
    void setStatusText(int panel, const QString &text);
    QString statusText(int panel) const;

    // The program's own messages: one OK button, the application title as caption.
    void showError(const QString &text) override;
    void showInformation(const QString &text);
    // Runs a command through the general error handler.
    void runCommand(const std::function<void()> &command);

    Dialogs &dialogs() override { return m_dialogs; }
    FileDialogState &saveDialog() override { return SaveDialog1; }
    tv::TempFiles &tempFiles() { return m_tempFiles; }
    // Replaces the audio player (the window takes ownership).
    void setMediaPlayer(TMediaPlayer *player);
    // The player's notification: closes it once a playback has stopped.
    void MediaPlayer1Notify(TMediaPlayer *Sender);

    static QString displayName(const std::string &rawName);

    // Saving and extracting entries.
    // Shows the folder chooser with `title`; true and the folder when one was chosen.
    bool ChooseFolder(const QString &title, QString &folder);
    // Every entry of the list, in list order.
    const std::vector<tv::BundleEntry> &entries() const { return LABFile.entries(); }

    // ---- opening a bundle by its path ----------------------------------------
    // What "Open bundle..." does once the dialog has given a path; the menu,
    // the command line and a drop all open through it. Errors are thrown to
    // the caller's runCommand.
    void LoadLAB(const QString &path);
    // LoadLAB(path) as a command of its own once the event loop gets to it,
    // so that a drop's sender is not kept waiting for the open.
    void LoadLABLater(const QString &path);
    // The first local file (not a folder) that a drag carries, or empty.
    static QString draggedBundle(const QMimeData *data);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    const tv::BundleEntry *selectedBundleEntry() const;
    // The selected entry as the image and text windows are given it.
    ShownEntry selectedForWindow() const;
    // The picture actions' shared steps. readPicture takes the core's road
    // from the selected entry to its picture and adds only the window's own
    // part: the progress in status panel 1 and the size and temporary-file
    // boxes.
    tv::ProgressFn statusProgress();
    void readPicture(tv::PictureKind kind, std::vector<std::uint8_t> &stream);
    // "Save as BMP..." of a picture that is decoded: the core's road from
    // the selected entry into the file at `path`, with readPicture's texts,
    // boxes and window size.
    void savePicture(tv::PictureKind kind, const std::string &path);
    void showDecoded(const char *extension, void (TMainForm::*decoder)(std::vector<std::uint8_t> &));

    // The window's controls, built in the order they stand in it: the list
    // with its filter, the panel with the "File info" and "Actions" boxes,
    // the status bar; then the keyboard's ways and the handlers.
    void buildControls();
    void buildEntryList();
    void buildEntryPanel();
    QGroupBox *buildFileInfoBox();
    QGroupBox *buildActionsBox();
    void buildStatusBar();
    void buildKeyboard();
    void connectControls();
    void buildMenu();
    // Fills the list with the entries LABFile has read.
    void showEntries();
    void clearFilter();

    Dialogs &m_dialogs;
    tv::TempFiles m_tempFiles;
    // The filter's text as last applied.
    QString m_filterText;
    // The entry that was selected when the filter came to show no entry.
    int m_hiddenSelection = -1;
    // Status panel 0's text from before the filter was set.
    QString m_unfilteredStatus;
    QLabel *m_statusPanels[2] = {nullptr, nullptr};
    bool m_closed = false;
};
