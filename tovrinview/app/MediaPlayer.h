// The hidden player of the temporary audio file. Playback itself comes with
// the audio action; the close step only needs to stop it and close it.
#pragma once

#include <QObject>

class TMediaPlayer : public QObject {
    Q_OBJECT
public:
    explicit TMediaPlayer(QObject *parent = nullptr);
    virtual void Stop();
    virtual void Close();
};
