#include "MediaPlayer.h"

TMediaPlayer::TMediaPlayer(QObject *parent) : QObject(parent) {}

void TMediaPlayer::Stop() {}

void TMediaPlayer::Close() {}
