// AIF entries played aloud: the player over libsndfile and SDL, the "Play
// AIF" action and the player's notification. SDL's disk driver stands in for
// a sound card, so what reached the device can be read back and compared
// with libsndfile's own decoding of the entry. sox makes the sounds.
#include "BundleBuilder.h"
#include "EntryList.h"
#include "GeneralErrorHandler.h"
#include "GuiFixture.h"
#include "MainWindowParts.h"
#include "MediaPlayer.h"
#include "ScriptedDialogs.h"

#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <sndfile.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

using tvtest::BundleBuilder;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Generous: a loaded machine may play a short sound slowly.
constexpr int kPlayTimeoutMs = 60000;

struct Decoded {
    int channels = 0;
    std::vector<float> samples;
};

// libsndfile's reading of a sound file, or no channels when it cannot read it.
Decoded decodeFile(const std::string &path)
{
    Decoded d;
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return d;
    d.channels = info.channels;
    std::vector<float> piece(std::size_t(1024 * info.channels));
    sf_count_t got;
    while ((got = sf_readf_float(f, piece.data(), 1024)) > 0)
        d.samples.insert(d.samples.end(), piece.begin(), piece.begin() + got * info.channels);
    sf_close(f);
    return d;
}

// The text libsndfile gives for a file it cannot open.
QString openErrorOf(const std::string &path)
{
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (f) {
        sf_close(f);
        return {};
    }
    return QString::fromUtf8(sf_strerror(nullptr));
}

// What the disk driver wrote: 32-bit floats in the machine's order.
std::vector<float> deviceOutput(const std::filesystem::path &path)
{
    const Bytes raw = tvtest::readFile(path);
    std::vector<float> out(raw.size() / sizeof(float));
    std::memcpy(out.data(), raw.data(), out.size() * sizeof(float));
    return out;
}

// The frames that are not all silence, in order. A stall of the feeder
// would put silence between the sound's frames; leaving out silent frames
// on both sides compares the sound itself.
std::vector<float> soundingFrames(const std::vector<float> &samples, int channels)
{
    std::vector<float> out;
    const std::size_t ch = std::size_t(channels);
    for (std::size_t i = 0; i + ch <= samples.size(); i += ch) {
        bool silent = true;
        for (std::size_t c = 0; c < ch; ++c)
            silent = silent && samples[i + c] == 0.0f;
        if (!silent)
            out.insert(out.end(), samples.begin() + std::ptrdiff_t(i), samples.begin() + std::ptrdiff_t(i + ch));
    }
    return out;
}

// The real player, noting each command it is given and what the temporary
// audio file holds at that moment.
class WatchedPlayer : public TMediaPlayer {
public:
    QStringList log;
    std::function<QString()> fileState;

    void Open() override
    {
        note("Open");
        TMediaPlayer::Open();
    }
    void Play() override
    {
        note("Play");
        TMediaPlayer::Play();
    }
    void Stop() override
    {
        note("Stop");
        TMediaPlayer::Stop();
    }
    void Close() override
    {
        note("Close");
        TMediaPlayer::Close();
    }

private:
    void note(const char *command)
    {
        log << QString::fromLatin1(command) + (fileState ? QStringLiteral(" ") + fileState() : QString());
    }
};

// A player whose mode the test sets; it only notes what it is told.
class ScriptedPlayer : public TMediaPlayer {
public:
    TMPModes mode = mpStopped;
    QStringList log;
    void Open() override { log << QStringLiteral("Open"); }
    void Play() override { log << QStringLiteral("Play"); }
    TMPModes Mode() const override { return mode; }
    void Stop() override { log << QStringLiteral("Stop"); }
    void Close() override { log << QStringLiteral("Close"); }
};

} // namespace

Q_DECLARE_METATYPE(TMediaPlayer::TMPModes)

class AudioTest : public QObject, protected tvtest::GuiFixture<TMainForm> {
    Q_OBJECT

    std::unique_ptr<tvtest::TempDir> m_soundDir;
    std::map<QString, Bytes> m_sounds;

    // Makes a sound with sox: `format` are the output options, `synth` the
    // rest of the command line.
    void makeSound(const QString &name, const QStringList &format, const QStringList &synth)
    {
        const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
        QVERIFY2(!sox.isEmpty(), "sox is needed to make the test sounds (scripts/install-deps installs it)");
        const QString out = QString::fromStdString(m_soundDir->file(name.toStdString()).string());
        QProcess p;
        p.start(sox, QStringList{QStringLiteral("-n")} + format + QStringList{out} + synth);
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAllStandardError().constData());
        m_sounds[name] = tvtest::readFile(out.toStdString());
        QVERIFY(!m_sounds[name].empty());
    }
    const Bytes &sound(const char *name) { return m_sounds.at(QString::fromLatin1(name)); }

    std::filesystem::path devicePath() const { return dir->file("device.raw"); }
    std::string audioPath() { return form->tempFiles().audioPath(); }
    Bytes audioFile() { return tvtest::readFile(audioPath()); }
    // Which test sound the temporary audio file holds ("none" when there is no file).
    QString audioFileState()
    {
        if (!std::filesystem::exists(audioPath()))
            return QStringLiteral("none");
        const Bytes b = audioFile();
        for (const auto &[name, bytes] : m_sounds)
            if (bytes == b)
                return name;
        return QStringLiteral("other");
    }

    void open(BundleBuilder &b) { openBundle(*form, b); }
    // Selects the row and presses the action button, as a person would.
    void playRow(int row)
    {
        tvtest::entryList(*form)->setCurrentRow(row);
        QCOMPARE(form->selectedRow(), row);
        tvtest::actionButton(*form)->click();
    }
    void waitForEnd() { QTRY_VERIFY_WITH_TIMEOUT(!form->document().isAudioOpen(), kPlayTimeoutMs); }

    // The sound's frames all reached the device, in order, and nothing else
    // but silence did.
    void checkDeviceGot(const Bytes &entry)
    {
        const std::string file = dir->write("reference.aif", entry);
        const Decoded expected = decodeFile(file);
        QVERIFY(expected.channels > 0);
        const std::vector<float> played = deviceOutput(devicePath());
        QVERIFY2(played.size() >= expected.samples.size(), "the device got fewer samples than the sound holds");
        const std::vector<float> want = soundingFrames(expected.samples, expected.channels);
        QVERIFY(!want.empty());
        QVERIFY(soundingFrames(played, expected.channels) == want);
    }

    QStringList errors() const
    {
        QStringList out;
        for (const auto &c : dialogs->callsOf(DialogCall::Error))
            out << c.text;
        return out;
    }

private slots:
    void initTestCase()
    {
        tv::setApplicationTitle();
        qputenv("SDL_AUDIODRIVER", "disk");
        m_soundDir = std::make_unique<tvtest::TempDir>();
        const QStringList tone{QStringLiteral("synth"), QStringLiteral("0.25"), QStringLiteral("sine"),
                               QStringLiteral("440")};
        const QStringList chord{QStringLiteral("synth"), QStringLiteral("0.25"), QStringLiteral("sine"),
                                QStringLiteral("330"),   QStringLiteral("sine"), QStringLiteral("550")};
        auto fmt = [](const char *type, int rate, int channels, int bits) {
            return QStringList{QStringLiteral("-t"),  QString::fromLatin1(type), QStringLiteral("-r"),
                               QString::number(rate), QStringLiteral("-c"),      QString::number(channels),
                               QStringLiteral("-b"),  QString::number(bits)};
        };
        makeSound(QStringLiteral("mono16.aif"), fmt("aiff", 22050, 1, 16), tone);
        makeSound(QStringLiteral("mono8.aif"), fmt("aiff", 11025, 1, 8), tone);
        makeSound(QStringLiteral("stereo16.aifc"), fmt("aifc", 16000, 2, 16), chord);
        makeSound(QStringLiteral("stereo24.aifc"), fmt("aifc", 44100, 2, 24), chord);
        // Long enough to be still playing whatever the test does meanwhile.
        makeSound(QStringLiteral("long.aif"), fmt("aiff", 8000, 1, 16),
                  {QStringLiteral("synth"), QStringLiteral("30"), QStringLiteral("sine"), QStringLiteral("200")});
    }
    void cleanupTestCase() { m_soundDir.reset(); }

    void init()
    {
        setUpWindow();
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(QString::fromStdString(devicePath().string())));
    }
    void cleanup() { tearDownWindow(); }

    void entryPlaysToTheEnd_data()
    {
        QTest::addColumn<QByteArray>("entryName");
        QTest::addColumn<QString>("sound");
        QTest::newRow("AIFF, 16-bit mono") << QByteArray("voice\\hello.aif") << "mono16.aif";
        QTest::newRow("AIFF, 8-bit mono") << QByteArray("sfx\\click.aif") << "mono8.aif";
        QTest::newRow("AIFF-C, 16-bit stereo") << QByteArray("music.AIFF") << "stereo16.aifc";
        QTest::newRow("AIFF-C, 24-bit stereo") << QByteArray("Voices\\Intro.Aifc") << "stereo24.aifc";
    }

    void entryPlaysToTheEnd()
    {
        QFETCH(QByteArray, entryName);
        QFETCH(QString, sound);
        const Bytes &bytes = m_sounds.at(sound);
        BundleBuilder b;
        b.add("readme.txt", "not a sound").add(entryName.toStdString(), bytes);
        open(b);

        playRow(1);
        QVERIFY(errors().isEmpty());
        QVERIFY(form->document().isAudioOpen());
        QVERIFY(tvtest::mediaPlayer(*form)->Mode() != TMediaPlayer::mpNotReady);
        QCOMPARE(audioFile(), bytes);

        // The end of the playback closes the player and keeps the file.
        waitForEnd();
        QCOMPARE(tvtest::mediaPlayer(*form)->Mode(), TMediaPlayer::mpNotReady);
        QCOMPARE(audioFile(), bytes);
        checkDeviceGot(bytes);
        QVERIFY(errors().isEmpty());
    }

    void secondPlayStopsTheFirst()
    {
        auto *player = new WatchedPlayer;
        player->fileState = [this] { return audioFileState(); };
        form->setMediaPlayer(player);
        BundleBuilder b;
        b.add("long.aif", sound("long.aif")).add("short.aif", sound("mono16.aif"));
        open(b);

        playRow(0);
        QCOMPARE(player->Mode(), TMediaPlayer::mpPlaying);
        playRow(1);
        // Stopped and closed while the file still held the first sound, then
        // the file rewritten before the player opened it again.
        QCOMPARE(player->log, (QStringList{"Open long.aif", "Play long.aif", "Stop long.aif", "Close long.aif",
                                           "Open mono16.aif", "Play mono16.aif"}));
        QVERIFY(form->document().isAudioOpen());
        QCOMPARE(audioFile(), sound("mono16.aif"));

        waitForEnd();
        QCOMPARE(player->log.size(), 7);
        QCOMPARE(player->log.last(), QStringLiteral("Close mono16.aif"));
        QCOMPARE(audioFile(), sound("mono16.aif"));
        // The device was opened afresh for the second sound and got only it.
        checkDeviceGot(sound("mono16.aif"));
        QVERIFY(errors().isEmpty());
    }

    void notificationClosesOnlyAStoppedPlayer_data()
    {
        QTest::addColumn<TMediaPlayer::TMPModes>("mode");
        QTest::addColumn<bool>("audioOpenAfter");
        QTest::addColumn<QStringList>("playerCalls");
        QTest::newRow("playback ran out") << TMediaPlayer::mpStopped << false << QStringList{"Close"};
        QTest::newRow("late notice while the next file plays") << TMediaPlayer::mpPlaying << true << QStringList();
        QTest::newRow("notice after the player was closed") << TMediaPlayer::mpNotReady << true << QStringList();
    }

    void notificationClosesOnlyAStoppedPlayer()
    {
        QFETCH(TMediaPlayer::TMPModes, mode);
        QFETCH(bool, audioOpenAfter);
        QFETCH(QStringList, playerCalls);
        auto *player = new ScriptedPlayer;
        form->setMediaPlayer(player);
        form->document().setAudioOpen(true);
        player->mode = mode;
        player->Notify = false;

        emit player->OnNotify(player);
        QCOMPARE(player->log, playerCalls);
        QCOMPARE(form->document().isAudioOpen(), audioOpenAfter);
        // Asked to report its next command too.
        QVERIFY(player->Notify);
    }

    void unplayableFileShowsTheReaderTextAndAfterwardsPlayingWorks()
    {
        // An AIFF header with nothing of a sound after it.
        static constexpr char kNotAudio[] = "FORM\0\0\0\x1b"
                                            "AIFFthis is no sound at all";
        const Bytes notAudio = tvtest::bytesOf(std::string_view(kNotAudio, sizeof kNotAudio - 1));
        BundleBuilder b;
        b.add("broken.aif", notAudio).add("good.aif", sound("mono16.aif"));
        open(b);

        playRow(0);
        const QString expected = openErrorOf(dir->write("broken-copy.aif", notAudio));
        QVERIFY(!expected.isEmpty());
        QCOMPARE(errors(), QStringList{expected});
        QCOMPARE(dialogs->callsOf(DialogCall::Error).front().caption, tv::applicationTitle());
        QVERIFY(!form->document().isAudioOpen());
        QCOMPARE(tvtest::mediaPlayer(*form)->Mode(), TMediaPlayer::mpNotReady);
        QCOMPARE(audioFile(), notAudio);

        playRow(1);
        QVERIFY(form->document().isAudioOpen());
        waitForEnd();
        checkDeviceGot(sound("mono16.aif"));
        QCOMPARE(errors().size(), 1);
    }

    void emptyEntryLeavesThePlaybackAlone()
    {
        auto *player = new WatchedPlayer;
        form->setMediaPlayer(player);
        BundleBuilder b;
        b.add("long.aif", sound("long.aif")).add("empty.aif");
        open(b);

        playRow(0);
        playRow(1);
        QCOMPARE(errors(), QStringList{QString::fromLatin1(tv::kEntrySizeMessage)});
        QCOMPARE(player->log, (QStringList{"Open", "Play"}));
        QCOMPARE(player->Mode(), TMediaPlayer::mpPlaying);
        QVERIFY(form->document().isAudioOpen());
        QCOMPARE(audioFile(), sound("long.aif"));
    }

    void entryThatCannotBeCopiedEndsWithNothingPlaying()
    {
        auto *player = new WatchedPlayer;
        form->setMediaPlayer(player);
        BundleBuilder b;
        b.add("long.aif", sound("long.aif")).add("cut.aif", sound("mono16.aif"));
        b.last().size = 1 << 30; // runs past the end of the bundle
        open(b);

        playRow(0);
        playRow(1);
        QCOMPARE(errors().size(), 1);
        // The first sound was stopped and let go before the copy failed.
        QCOMPARE(player->log, (QStringList{"Open", "Play", "Stop", "Close"}));
        QCOMPARE(player->Mode(), TMediaPlayer::mpNotReady);
        QVERIFY(!form->document().isAudioOpen());
    }

    void closingDuringAPlaybackStopsThePlayerBeforeTheFileGoes()
    {
        auto *player = new WatchedPlayer;
        player->fileState = [this] { return audioFileState(); };
        form->setMediaPlayer(player);
        BundleBuilder b;
        b.add("long.aif", sound("long.aif"));
        open(b);
        playRow(0);
        const std::string file = audioPath();

        form->show();
        QVERIFY(form->close());
        QCOMPARE(player->log, (QStringList{"Open long.aif", "Play long.aif", "Stop long.aif", "Close long.aif"}));
        QCOMPARE(player->Mode(), TMediaPlayer::mpNotReady);
        QVERIFY(!std::filesystem::exists(file));
        QVERIFY(errors().isEmpty());
    }

    void noSoundOutputIsReportedAndALaterPlayWorks_data()
    {
        QTest::addColumn<QByteArray>("driver");
        QTest::addColumn<QString>("deviceFile");
        QTest::addColumn<QString>("message");
        QTest::newRow("no output driver") << QByteArray("no-such-output") << "device.raw"
                                          << "There is no sound output to play on (";
        QTest::newRow("output cannot be opened") << QByteArray("disk") << "missing-folder/device.raw"
                                                 << "The sound output cannot be opened (";
    }

    void noSoundOutputIsReportedAndALaterPlayWorks()
    {
        QFETCH(QByteArray, driver);
        QFETCH(QString, deviceFile);
        QFETCH(QString, message);
        BundleBuilder b;
        b.add("good.aif", sound("mono16.aif"));
        open(b);

        qputenv("SDL_AUDIODRIVER", driver);
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(path(deviceFile.toStdString())));
        playRow(0);
        QCOMPARE(errors().size(), 1);
        QVERIFY2(errors().front().startsWith(message), qPrintable(errors().front()));
        QVERIFY(!form->document().isAudioOpen());
        QCOMPARE(tvtest::mediaPlayer(*form)->Mode(), TMediaPlayer::mpNotReady);

        // An output that has appeared since is found.
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(QString::fromStdString(devicePath().string())));
        playRow(0);
        QVERIFY(form->document().isAudioOpen());
        waitForEnd();
        checkDeviceGot(sound("mono16.aif"));
        QCOMPARE(errors().size(), 1);
    }

    void otherEntriesAreNotPlayed_data()
    {
        QTest::addColumn<QByteArray>("entryName");
        QTest::newRow("wave file") << QByteArray("hello.wav");
        QTest::newRow("aif only in the middle of a word") << QByteArray("caif.txt");
    }

    void otherEntriesAreNotPlayed()
    {
        QFETCH(QByteArray, entryName);
        auto *player = new ScriptedPlayer;
        form->setMediaPlayer(player);
        // Without a bundle nothing happens either.
        form->playAudio();
        BundleBuilder b;
        b.add(entryName.toStdString(), sound("mono16.aif"));
        open(b);
        tvtest::entryList(*form)->setCurrentRow(0);
        form->playAudio();
        QVERIFY(player->log.isEmpty());
        QVERIFY(!form->document().isAudioOpen());
        QVERIFY(!form->tempFiles().exists(tv::TempFiles::kAudio));
        QVERIFY(dialogs->calls.size() == 1); // the open dialog
    }

    // ---- the player on its own ------------------------------------------------

    void closedPlayerDoesNothing()
    {
        TMediaPlayer player;
        int notices = 0;
        connect(&player, &TMediaPlayer::OnNotify, this, [&] { ++notices; });
        QCOMPARE(player.Mode(), TMediaPlayer::mpNotReady);
        player.Stop();
        player.Close();
        player.Play();
        QVERIFY(!player.Error().isEmpty());
        QCOMPARE(player.Mode(), TMediaPlayer::mpNotReady);
        QCoreApplication::processEvents();
        QCOMPARE(notices, 0);
    }

    void openFailureLeavesThePlayerClosed()
    {
        TMediaPlayer player;
        player.FileName = path("missing.aif");
        const QString expected = openErrorOf(path("missing.aif").toStdString());
        try {
            player.Open();
            QFAIL("a missing file opened");
        } catch (const EMCIDeviceError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), expected);
        }
        QCOMPARE(player.Mode(), TMediaPlayer::mpNotReady);
    }

    void endAndStopAreAnnouncedOnTheGuiThreadAfterTheCommand_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("playback runs out") << false;
        QTest::newRow("playback stopped") << true;
    }

    void endAndStopAreAnnouncedOnTheGuiThreadAfterTheCommand()
    {
        QFETCH(bool, stop);
        TMediaPlayer player;
        QList<QThread *> threads;
        connect(
            &player, &TMediaPlayer::OnNotify, this,
            [&](TMediaPlayer *sender) {
                QCOMPARE(sender, &player);
                threads << QThread::currentThread();
            },
            Qt::DirectConnection);
        player.FileName = QString::fromStdString(dir->write("s.aif", stop ? sound("long.aif") : sound("mono8.aif")));
        player.Open();
        QCOMPARE(player.Mode(), TMediaPlayer::mpStopped);
        player.Play();
        if (stop) {
            QCOMPARE(player.Mode(), TMediaPlayer::mpPlaying);
            player.Stop();
            QCOMPARE(player.Mode(), TMediaPlayer::mpStopped);
            QVERIFY(threads.isEmpty());
        }
        QTRY_COMPARE_WITH_TIMEOUT(threads.size(), 1, kPlayTimeoutMs);
        QCOMPARE(threads.front(), QCoreApplication::instance()->thread());
        // Ended but still open until closed.
        QCOMPARE(player.Mode(), TMediaPlayer::mpStopped);
        player.Close();
        QCOMPARE(player.Mode(), TMediaPlayer::mpNotReady);
        player.Close();
    }

    void closeRightAfterPlayWhileTheFeederReads()
    {
        // Closing at once catches the feeder in the middle of its first
        // pieces; it must end cleanly before the file is closed.
        TMediaPlayer player;
        player.FileName = QString::fromStdString(dir->write("s.aif", sound("long.aif")));
        for (int i = 0; i < 10; ++i) {
            player.Open();
            player.Play();
            player.Close();
            QCOMPARE(player.Mode(), TMediaPlayer::mpNotReady);
        }
    }
};

QTEST_MAIN(AudioTest)
#include "audio_test.moc"
