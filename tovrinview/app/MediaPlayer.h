// The hidden player of the temporary audio file: libsndfile reads the file,
// SDL's audio output plays it.
//
// Threads: every public operation runs on the GUI thread. Playing a file
// uses two more: a feeder thread that decodes the file in small pieces into
// a ring buffer (so that a long sound never blocks the window), and SDL's
// audio thread, whose callback empties the ring into the device. The end of
// a playback reaches the GUI thread as a queued call and is announced there
// by OnNotify, never from the audio thread.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>

// What Open raises when the file cannot be played; what() is the text for the user.
class EMCIDeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TMediaPlayer : public QObject {
    Q_OBJECT
public:
    enum TMPModes {
        mpNotReady, // no file open
        mpStopped, // open; never played, stopped, or the playback has run out
        mpPlaying,
    };

    explicit TMediaPlayer(QObject *parent = nullptr);
    ~TMediaPlayer() override;

    // The file the next Open opens.
    QString FileName;
    // Whether a playback announces its end (run out, stopped or closed) by
    // OnNotify. Stays as set.
    bool Notify = true;

    // Opens FileName and the default audio output. Raises EMCIDeviceError
    // with the reader's or the output's text when either cannot be opened;
    // the player is then closed. An open player is closed first.
    virtual void Open();
    // Starts playing from the beginning and returns at once. Does nothing on
    // a closed player. A failure is kept in Error() and not raised.
    virtual void Play();
    virtual TMPModes Mode() const;
    // Ends a playback at once; safe at any time.
    virtual void Stop();
    // Stops, then releases the file and the output; nothing when not open.
    virtual void Close();

    // The text of the last Play that failed; empty when it did not.
    QString Error() const { return m_error; }

signals:
    // Queued to the GUI thread: runs after the handler that issued the
    // command has returned.
    void OnNotify(TMediaPlayer *sender);

private:
    struct Playback;
    void finishPlayback(std::uint64_t id);
    void postNotify();
    bool initAudio(QString &error);

    std::unique_ptr<Playback> m_playback;
    bool m_audioInitialised = false;
    bool m_playing = false;
    bool m_notifyWanted = false;
    std::uint64_t m_playId = 0;
    QString m_error;
};
