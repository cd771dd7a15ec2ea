// The main window's parts as a user finds them: by the object names the
// window has always given them, not by its members (which are its own).
#pragma once

#include "EntryList.h"
#include "Main.h"
#include "MediaPlayer.h"
#include "PreviewPane.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QtGlobal>

namespace tvtest {

// The child of `window` named `name`; a missing one ends the test program.
template <class T>
T *partOf(const QObject &window, const char *name)
{
    T *part = window.findChild<T *>(QString::fromLatin1(name));
    if (!part)
        qFatal("The window has no %s", name);
    return part;
}

inline EntryList *entryList(const TMainForm &w) { return partOf<EntryList>(w, "ListBox1"); }
inline QLineEdit *entryFilter(const TMainForm &w) { return partOf<QLineEdit>(w, "EntryFilter"); }
inline PreviewPane *previewPane(const TMainForm &w) { return partOf<PreviewPane>(w, "Preview"); }
inline QGroupBox *fileInfoBox(const TMainForm &w) { return partOf<QGroupBox>(w, "GroupBox2"); }
inline QGroupBox *actionsBox(const TMainForm &w) { return partOf<QGroupBox>(w, "GroupBox1"); }
inline QLabel *nameValue(const TMainForm &w) { return partOf<QLabel>(w, "lFilename"); }
inline QLabel *offsetValue(const TMainForm &w) { return partOf<QLabel>(w, "lOffset"); }
inline QLabel *sizeValue(const TMainForm &w) { return partOf<QLabel>(w, "lSize"); }
inline QLabel *typeValue(const TMainForm &w) { return partOf<QLabel>(w, "lType"); }
inline QPushButton *actionButton(const TMainForm &w) { return partOf<QPushButton>(w, "Button4"); }
inline QPushButton *saveBmpButton(const TMainForm &w) { return partOf<QPushButton>(w, "btnSaveBMP"); }
inline QPushButton *saveFileButton(const TMainForm &w) { return partOf<QPushButton>(w, "Button2"); }
inline QStatusBar *statusBar(const TMainForm &w) { return partOf<QStatusBar>(w, "StatusBar1"); }
inline TMediaPlayer *mediaPlayer(const TMainForm &w) { return partOf<TMediaPlayer>(w, "MediaPlayer1"); }
inline QMenu *fileMenu(const TMainForm &w) { return partOf<QMenu>(w, "File1"); }
inline QMenu *helpMenu(const TMainForm &w) { return partOf<QMenu>(w, "Help1"); }
inline QAction *openAction(const TMainForm &w) { return partOf<QAction>(w, "OpenLAB1"); }
inline QAction *extractAllAction(const TMainForm &w) { return partOf<QAction>(w, "Extractall1"); }
inline QAction *replaceAction(const TMainForm &w) { return partOf<QAction>(w, "Replaceentry1"); }
inline QAction *exitAction(const TMainForm &w) { return partOf<QAction>(w, "Exit1"); }
inline QAction *aboutAction(const TMainForm &w) { return partOf<QAction>(w, "About1"); }

} // namespace tvtest
