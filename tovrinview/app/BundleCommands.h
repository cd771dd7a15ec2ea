// The viewer's commands on the open bundle once their dialogs have given a
// path: open, save an entry, save one as a BMP file, read a picture for the
// image window, replace an entry, extract all, play a sound. No widgets:
// what they show goes through a CommandHost (the main window in the program,
// a recording host in a test).
#pragma once

#include "BMPTools.h"
#include "BundleDocument.h"
#include "BundleEdit.h"
#include "Extract.h"
#include "PictureEntry.h"
#include "TempFiles.h"

#include <QSize>
#include <QString>

#include <optional>
#include <string>

class TMediaPlayer;

// What the commands need of the viewer around them: the status panels (0:
// the bundle, 1: the command running), the program's messages and the
// question before a bundle changes.
class CommandHost {
public:
    virtual void setStatusText(int panel, const QString &text) = 0;
    virtual void showError(const QString &text) = 0;
    virtual void showInformation(const QString &text) = 0;
    // Yes (true) or No to `text`.
    virtual bool confirm(const QString &text) = 0;

protected:
    ~CommandHost() = default;
};

class BundleCommands {
public:
    BundleCommands(BundleDocument &document, CommandHost &host, tv::TempFiles &tempFiles);

    // Opens the bundle at `path` into the document, with the loading text
    // and the entry count in the status panels. False (after the message)
    // for a file that is no bundle; other failures are thrown, the document
    // then holding what was read before them.
    bool open(const QString &path);

    // Shows the size message and returns false for an entry of no size.
    bool checkEntrySize(const tv::EntryRecord &entry);

    // Writes entry `entry`'s bytes as they are stored to `path`.
    void saveFile(int entry, const QString &path);

    // "Save as BMP...": entry `entry` as a BMP file at `path`, a bitmap as
    // the bytes it is stored as, any other picture decoded. The picture's
    // size when one was decoded (the image window is sized by it), nothing
    // otherwise, also after a refusal that had its message.
    std::optional<QSize> saveAsBmp(int entry, const QString &path);

    // The picture of entry `entry` of `kind` (not a bitmap) as a BMP file in
    // memory, for the image window; nothing after a refusal that had its
    // message. Packed entries go through their temporary file.
    std::optional<tv::BmpPicture> readPicture(tv::PictureKind kind, int entry);
    // A bitmap entry's stored bytes, with its loading text; empty for an
    // entry of no size (after the message).
    tv::BmpStream readBitmap(int entry);

    // Puts `newBytes` into the bundle in place of entry `entry` once the
    // host has said yes to a question naming the bundle, the entry and
    // `fromText`; nothing when it said no. Failures are thrown, with
    // nothing changed. The document still holds the bundle as it was: the
    // caller opens it again, then shows replacedText.
    std::optional<tv::EditResult> replace(int entry, tv::EntryBytes newBytes, const QString &fromText);
    void reportReplaced(const std::string &name, const tv::EditResult &result);

    // The folder chooser's title for "Extract all...", which says when a
    // filter is set that it does not apply.
    QString extractTitle() const;
    // Where "Extract all..." into `folder` writes: a subdirectory named
    // after the bundle's file.
    std::string extractTarget(const QString &folder) const;
    // The entries an extraction skipped, if any.
    void reportSkipped(const tv::ExtractSummary &summary);

    // Plays the sound of entry `entry` through `player`, from its temporary
    // file; a sound already playing is stopped first. An entry of no size
    // leaves a running playback alone.
    void play(int entry, TMediaPlayer &player);
    // The player's notification: closes it once a playback has stopped.
    void playerNotified(TMediaPlayer &player);
    // Stops and closes the player when a sound is open, quietly.
    void stopAudio(TMediaPlayer &player);

private:
    const tv::BundleEntry &entryAt(int entry) const;
    tv::ProgressFn statusProgress();
    void clearStatus();

    BundleDocument &m_document;
    CommandHost &m_host;
    tv::TempFiles &m_tempFiles;
};

// The name the viewer shows for an entry's raw name (the command line's rule).
QString entryDisplayName(const std::string &rawName);
