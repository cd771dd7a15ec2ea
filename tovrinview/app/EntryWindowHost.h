// What the image and text windows need of the window that holds the open
// bundle: the shared save dialog, putting bytes back into the bundle, and the
// program's error box. The main window is the host in the program; a test can
// drive a window with a host of its own.
#pragma once

#include "BundleWriter.h"

#include <QString>

#include <string>

class Dialogs;
struct FileDialogState;

// The entry a window shows: its name as the bundle holds it, and its place
// in the bundle's table (whatever a filter shows), -1 when the window shows
// no entry (the design text, or a picture loaded without one).
struct ShownEntry {
    std::string name;
    int index = -1;
};

class EntryWindowHost {
public:
    // The dialogs every command runs, and through which a failing command of
    // a window reaches the general error box.
    virtual Dialogs &dialogs() = 0;
    // The one save dialog that every save command shares, with the filter,
    // file name and default extension the last command left.
    virtual FileDialogState &saveDialog() = 0;
    // Puts `newBytes` into the bundle in place of entry `entry` once the user
    // has agreed; false when nothing was changed. Failures are thrown.
    virtual bool ReplaceEntryInBundle(int entry, tv::EntryBytes newBytes, const QString &fromText) = 0;
    // The program's own error message: one OK button, the application title
    // as caption.
    virtual void showError(const QString &text) = 0;

protected:
    ~EntryWindowHost() = default;
};
