#include "BundleCommands.h"

#include "CodePage.h"
#include "ExtractPaths.h"
#include "GeneralErrorHandler.h"
#include "MediaPlayer.h"
#include "ScopeExit.h"
#include "TempFileUnpack.h"

#include <QFile>
#include <QFileInfo>

QString entryDisplayName(const std::string &rawName)
{
    // The command line shows names by the same rule.
    return QString::fromStdString(tv::displayName(rawName));
}

BundleCommands::BundleCommands(BundleDocument &document, CommandHost &host, tv::TempFiles &tempFiles)
    : m_document(document), m_host(host), m_tempFiles(tempFiles)
{
}

const tv::BundleEntry &BundleCommands::entryAt(int entry) const { return m_document.entries().at(std::size_t(entry)); }

tv::ProgressFn BundleCommands::statusProgress()
{
    return [this](std::string_view text) {
        m_host.setStatusText(1, QString::fromUtf8(text.data(), qsizetype(text.size())));
    };
}

void BundleCommands::clearStatus() { m_host.setStatusText(1, QString()); }

// ---- opening ----------------------------------------------------------------------

bool BundleCommands::open(const QString &path)
{
    m_host.setStatusText(1, QStringLiteral("Loading LAB \"") + path + QStringLiteral("\"..."));
    try {
        m_document.open(path);
    } catch (const tv::NotABundleError &e) {
        m_host.showError(QString::fromLatin1(e.what()));
        clearStatus();
        return false;
    } catch (...) {
        clearStatus();
        throw;
    }
    clearStatus();
    m_host.setStatusText(0, QString::number(m_document.header().EntryCount) + QStringLiteral(" files in the bundle"));
    return true;
}

// ---- saving ----------------------------------------------------------------------

bool BundleCommands::checkEntrySize(const tv::EntryRecord &entry)
{
    if (tv::entrySizeAcceptable(entry))
        return true;
    m_host.showError(QString::fromLatin1(tv::kEntrySizeMessage));
    return false;
}

void BundleCommands::saveFile(int entry, const QString &path)
{
    const tv::EntryRecord record = entryAt(entry).record;
    m_host.setStatusText(1, QStringLiteral("Saving the file..."));
    // The panel is emptied however the command ends, errors included.
    const tv::ScopeExit clear([this] { clearStatus(); });
    if (!checkEntrySize(record))
        return;
    m_document.bundle().saveEntry(record, QFile::encodeName(path).toStdString());
}

tv::BmpStream BundleCommands::readBitmap(int entry)
{
    m_host.setStatusText(1, QString::fromLatin1(tv::loadingText(tv::PictureKind::Bitmap).data()));
    // The progress text goes with the command, however it ends.
    const tv::ScopeExit clear([this] { clearStatus(); });
    const tv::EntryRecord &record = entryAt(entry).record;
    if (!checkEntrySize(record))
        return {};
    // A failed copy leaves no half picture behind.
    return m_document.bundle().readEntry(record);
}

std::optional<QSize> BundleCommands::saveAsBmp(int entry, const QString &path)
{
    const tv::BundleEntry &shown = entryAt(entry);
    const tv::PictureKind kind = tv::bmpSaveDecoderFor(shown.name);
    const std::string file = QFile::encodeName(path).toStdString();
    if (kind == tv::PictureKind::Bitmap) {
        // A bitmap is saved as the bytes it is stored as. After the size
        // message there are no bytes, and an empty file would only pass for
        // a picture.
        const tv::BmpStream stream = readBitmap(entry);
        if (!stream.empty())
            tv::writeOutputFile(file, stream);
        return std::nullopt;
    }
    const tv::ScopeExit clear([this] { clearStatus(); });
    try {
        // Written as it is decoded, into a new file that takes the place of
        // the old one only when whole.
        const tv::BmpWritten made =
            tv::savePictureEntryAsBmp(kind, m_document.bundle().file(), shown, file, statusProgress(), {},
                                      tv::unpackThroughTempFiles(m_tempFiles));
        return QSize(made.width, made.height);
    } catch (const tv::EntrySizeError &e) {
        m_host.showError(QString::fromLatin1(e.what()));
    } catch (const tv::UnpackOpenError &e) {
        // Not the reader's fault: shown as information, not as an error.
        m_host.showInformation(QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

std::optional<tv::BmpPicture> BundleCommands::readPicture(tv::PictureKind kind, int entry)
{
    const tv::BundleEntry &shown = entryAt(entry);
    // Status panel 1 is emptied however the decoder ends, errors included.
    const tv::ScopeExit clear([this] { clearStatus(); });
    try {
        // Packed entries go through their temporary file, kept until the window closes.
        return tv::readPictureEntryAsBmp(kind, m_document.bundle().file(), shown, statusProgress(), {},
                                         tv::unpackThroughTempFiles(m_tempFiles));
    } catch (const tv::EntrySizeError &e) {
        m_host.showError(QString::fromLatin1(e.what()));
    } catch (const tv::UnpackOpenError &e) {
        m_host.showInformation(QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

// ---- changing the bundle -----------------------------------------------------------

std::optional<tv::EditResult> BundleCommands::replace(int entry, tv::EntryBytes newBytes, const QString &fromText)
{
    const QString &bundlePath = m_document.path();
    const std::string name = entryAt(entry).name;
    const QString backup = QFile::decodeName(tv::backupPathFor(QFile::encodeName(bundlePath).toStdString()).c_str());
    QString question = QStringLiteral("Replace the entry \"") + entryDisplayName(name) +
                       QStringLiteral("\" in the bundle \"") + bundlePath + QStringLiteral("\" with ") + fromText +
                       QStringLiteral("?\r\n\r\nThe bundle is changed in place.");
    if (!QFileInfo::exists(backup))
        question += QStringLiteral(" The original is kept as \"") + backup + QStringLiteral("\".");
    if (!m_host.confirm(question))
        return std::nullopt;

    m_host.setStatusText(1, QStringLiteral("Writing the bundle..."));
    const tv::ScopeExit clear([this] { clearStatus(); });
    tv::EditRequest request;
    request.bundlePath = QFile::encodeName(bundlePath).toStdString();
    request.expected = m_document.bundle().stamp();
    return tv::ReplaceEntry(request, std::size_t(entry), name, std::move(newBytes));
}

void BundleCommands::reportReplaced(const std::string &name, const tv::EditResult &result)
{
    QString done = QStringLiteral("The entry \"") + entryDisplayName(name) + QStringLiteral("\" was replaced in \"") +
                   m_document.path() + QStringLiteral("\".");
    if (!result.backupPath.empty())
        done += QStringLiteral(" The original is kept as \"") + QFile::decodeName(result.backupPath.c_str()) +
                QStringLiteral("\".");
    m_host.showInformation(done);
}

// ---- extracting ---------------------------------------------------------------------

QString BundleCommands::extractTitle() const
{
    // The filter narrows only what is shown: the whole bundle is extracted,
    // and the chooser says so while a filter is set.
    QString title = QStringLiteral("Select the directory to extract the files to.");
    if (m_document.isFiltered())
        title += QStringLiteral(" The filter does not apply: all %1 entries are extracted, not only the %2 shown.")
                     .arg(m_document.entryCount())
                     .arg(m_document.shownCount());
    return title;
}

std::string BundleCommands::extractTarget(const QString &folder) const
{
    // The chosen folder, a separator, and a subdirectory named after the
    // bundle's file up to its first full stop: one directory name at most,
    // so every entry stays below the chosen folder.
    return tv::extractTarget(QFile::encodeName(folder).toStdString(),
                             QFile::encodeName(m_document.path()).toStdString());
}

void BundleCommands::reportSkipped(const tv::ExtractSummary &summary)
{
    if (summary.skipped() > 0)
        m_host.showInformation(QString::fromStdString(tv::skipReport(summary, "\r\n")));
}

// ---- audio -------------------------------------------------------------------------

void BundleCommands::play(int entry, TMediaPlayer &player)
{
    const tv::EntryRecord record = entryAt(entry).record;
    // An entry of no size leaves a running playback alone.
    if (!checkEntrySize(record))
        return;
    // The player lets go of the file before it is rewritten.
    if (m_document.isAudioOpen()) {
        player.Stop();
        player.Close();
        m_document.setAudioOpen(false);
    }
    const std::string path = m_tempFiles.audioPath();
    m_document.bundle().saveEntry(record, path, tv::TempFiles::kFileMode);
    player.FileName = QFile::decodeName(QByteArray::fromStdString(path));
    player.Open();
    m_document.setAudioOpen(true);
    player.Play();
    player.Notify = true;
}

void BundleCommands::playerNotified(TMediaPlayer &player)
{
    // Any other mode is the late notification of an earlier command while
    // the next file plays: that file stays open.
    if (player.Mode() == TMediaPlayer::mpStopped) {
        player.Close();
        m_document.setAudioOpen(false);
    }
    player.Notify = true;
}

void BundleCommands::stopAudio(TMediaPlayer &player)
{
    if (!m_document.isAudioOpen())
        return;
    try {
        player.Stop();
        player.Close();
    } catch (const std::exception &) {
    }
}
