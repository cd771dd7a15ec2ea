#include "MediaPlayer.h"

#include "GeneralErrorHandler.h"

#include <QFile>
#include <QMetaObject>

#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Frames decoded in one piece: a few milliseconds of work, so that stopping
// never waits long for the feeder.
constexpr sf_count_t kPieceFrames = 4096;
// Pieces decoded on the GUI thread before the output starts, so that the
// first buffers the device asks for are already there.
constexpr int kPrefillPieces = 2;
// The ring holds at least this many frames, and at least half a second.
constexpr std::size_t kMinRingFrames = 8 * kPieceFrames;
// SDL waits two device buffers' time when it closes the output, on the GUI
// thread: buffers of about 25 milliseconds keep that short.
Uint16 deviceFrames(int sampleRate)
{
    Uint16 frames = 256;
    while (frames < 4096 && frames * 2 <= sampleRate / 40)
        frames *= 2;
    return frames;
}
// SDL's output takes at most 8 channels.
constexpr int kMaxChannels = 8;
// Beyond any real recording; a damaged header must not make the output
// resample from an absurd rate.
constexpr int kMaxSampleRate = 768000;

QString sdlText() { return QString::fromUtf8(SDL_GetError()); }

} // namespace

// One open file and its output. The ring buffer is shared between the
// feeder thread (writes), SDL's audio thread (reads) and the GUI thread
// (resets it while neither of the others runs); the mutex guards it.
struct TMediaPlayer::Playback {
    SNDFILE *file = nullptr;
    int channels = 1;
    SDL_AudioDeviceID device = 0;
    TMediaPlayer *owner = nullptr;

    std::mutex mutex;
    std::condition_variable space;
    std::vector<float> ring;
    std::size_t capacity = 0; // frames
    std::size_t readAt = 0; // frame index of the next frame to play
    std::size_t count = 0; // frames waiting in the ring
    bool endOfFile = false;
    bool stopFeeder = false;
    bool endPosted = false;
    std::uint64_t id = 0;
    // Set by the audio thread once the last frame has gone to the device.
    std::atomic<bool> drained{false};
    std::thread feeder;

    Playback() = default;
    Playback(const Playback &) = delete;
    Playback &operator=(const Playback &) = delete;

    ~Playback()
    {
        // The device first: once it is closed the callback no longer runs.
        if (device)
            SDL_CloseAudioDevice(device);
        stopFeederThread();
        if (file)
            sf_close(file);
    }

    // Back to the start of the file with an empty ring. Only while neither
    // the feeder nor the callback runs.
    void rewind(std::uint64_t playId)
    {
        sf_seek(file, 0, SEEK_SET);
        std::lock_guard lock(mutex);
        readAt = 0;
        count = 0;
        endOfFile = false;
        stopFeeder = false;
        endPosted = false;
        id = playId;
        drained.store(false);
    }

    // Decodes one piece into the ring; false once the file has ended. The
    // caller makes sure the ring has room for a piece.
    bool decodePiece(std::vector<float> &piece)
    {
        sf_count_t got = sf_readf_float(file, piece.data(), kPieceFrames);
        if (got < 0)
            got = 0;
        const std::size_t samples = std::size_t(got) * std::size_t(channels);
        // A damaged float file may hold values no output can take.
        for (std::size_t i = 0; i < samples; ++i)
            if (!std::isfinite(piece[i]))
                piece[i] = 0.0f;

        std::lock_guard lock(mutex);
        std::size_t writeAt = (readAt + count) % capacity;
        std::size_t left = std::size_t(got);
        const float *from = piece.data();
        while (left > 0) {
            const std::size_t run = std::min(left, capacity - writeAt);
            std::copy_n(from, run * std::size_t(channels), ring.data() + writeAt * std::size_t(channels));
            from += run * std::size_t(channels);
            left -= run;
            writeAt = (writeAt + run) % capacity;
        }
        count += std::size_t(got);
        // libsndfile gives fewer frames than asked only at the end or on an
        // error; either way the playback ends with what was read.
        if (got < kPieceFrames)
            endOfFile = true;
        return !endOfFile;
    }

    bool roomForPiece() const { return capacity - count >= std::size_t(kPieceFrames); }

    void feed()
    {
        std::vector<float> piece(std::size_t(kPieceFrames) * std::size_t(channels));
        for (;;) {
            {
                std::unique_lock lock(mutex);
                space.wait(lock, [this] { return stopFeeder || endOfFile || roomForPiece(); });
                if (stopFeeder || endOfFile)
                    return;
            }
            if (!decodePiece(piece))
                return;
        }
    }

    void stopFeederThread()
    {
        {
            std::lock_guard lock(mutex);
            stopFeeder = true;
        }
        space.notify_all();
        if (feeder.joinable())
            feeder.join();
    }

    // SDL's audio thread: hands the device what the ring holds, silence for
    // the rest. The end of the file is announced once, to the GUI thread.
    static void SDLCALL callback(void *userdata, Uint8 *stream, int len)
    {
        auto *p = static_cast<Playback *>(userdata);
        std::memset(stream, 0, std::size_t(len));
        const std::size_t channels = std::size_t(p->channels);
        const std::size_t frames = std::size_t(len) / (sizeof(float) * channels);
        auto *out = reinterpret_cast<float *>(stream);
        bool ended = false;
        std::uint64_t id = 0;
        {
            std::lock_guard lock(p->mutex);
            std::size_t left = std::min(frames, p->count);
            while (left > 0) {
                const std::size_t run = std::min(left, p->capacity - p->readAt);
                std::copy_n(p->ring.data() + p->readAt * channels, run * channels, out);
                out += run * channels;
                left -= run;
                p->count -= run;
                p->readAt = (p->readAt + run) % p->capacity;
            }
            if (p->count == 0 && p->endOfFile && !p->endPosted) {
                p->endPosted = true;
                p->drained.store(true);
                ended = true;
                id = p->id;
            }
        }
        p->space.notify_one();
        if (ended) {
            // The player outlives every callback (closing the device waits
            // for the audio thread), so the queued call finds it alive.
            TMediaPlayer *owner = p->owner;
            QMetaObject::invokeMethod(
                owner, [owner, id] { owner->finishPlayback(id); }, Qt::QueuedConnection);
        }
    }
};

TMediaPlayer::TMediaPlayer(QObject *parent) : QObject(parent) {}

TMediaPlayer::~TMediaPlayer()
{
    // Nobody is left to hear about a playback that ends with the player.
    m_notifyWanted = false;
    TMediaPlayer::Close();
    if (m_audioInitialised)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool TMediaPlayer::initAudio(QString &error)
{
    if (m_audioInitialised)
        return true;
    // SDL would otherwise take SIGINT and SIGTERM for its own event queue,
    // which this program never reads.
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, tv::kApplicationTitle);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = QStringLiteral("There is no sound output to play on (%1).").arg(sdlText());
        return false;
    }
    m_audioInitialised = true;
    return true;
}

void TMediaPlayer::Open()
{
    // Qualified calls: a player that watches its own commands sees only
    // those its user gave.
    TMediaPlayer::Close();
    m_error.clear();

    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(FileName).constData(), SFM_READ, &info);
    if (!file)
        throw EMCIDeviceError(sf_strerror(nullptr));
    auto playback = std::make_unique<Playback>();
    playback->file = file;
    playback->owner = this;
    playback->channels = info.channels;

    if (info.channels < 1 || info.channels > kMaxChannels)
        throw EMCIDeviceError("The sound has " + std::to_string(info.channels) + " channels; at most " +
                              std::to_string(kMaxChannels) + " can be played.");
    if (info.samplerate < 1 || info.samplerate > kMaxSampleRate)
        throw EMCIDeviceError("The sound's sample rate of " + std::to_string(info.samplerate) +
                              " Hz cannot be played.");

    playback->capacity = std::max(kMinRingFrames, std::size_t(info.samplerate) / 2);
    playback->ring.assign(playback->capacity * std::size_t(info.channels), 0.0f);

    QString error;
    if (!initAudio(error))
        throw EMCIDeviceError(error.toStdString());

    SDL_AudioSpec wanted{};
    wanted.freq = info.samplerate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = Uint8(info.channels);
    wanted.samples = deviceFrames(info.samplerate);
    wanted.callback = &Playback::callback;
    wanted.userdata = playback.get();
    // No changes allowed: SDL converts to whatever the device takes.
    playback->device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (!playback->device) {
        error = QStringLiteral("The sound output cannot be opened (%1).").arg(sdlText());
        // Let the next Open look for an output afresh: one may appear.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_audioInitialised = false;
        throw EMCIDeviceError(error.toStdString());
    }
    m_playback = std::move(playback);
}

void TMediaPlayer::Play()
{
    m_error.clear();
    if (!m_playback) {
        m_error = QStringLiteral("The player is not open.");
        return;
    }
    TMediaPlayer::Stop();
    Playback &p = *m_playback;
    p.rewind(++m_playId);

    std::vector<float> piece(std::size_t(kPieceFrames) * std::size_t(p.channels));
    for (int i = 0; i < kPrefillPieces && p.roomForPiece(); ++i)
        if (!p.decodePiece(piece))
            break;
    try {
        p.feeder = std::thread(&Playback::feed, &p);
    } catch (const std::system_error &e) {
        m_error = QString::fromLocal8Bit(e.what());
        return;
    }
    m_playing = true;
    m_notifyWanted = Notify;
    SDL_PauseAudioDevice(p.device, 0);
}

TMediaPlayer::TMPModes TMediaPlayer::Mode() const
{
    if (!m_playback)
        return mpNotReady;
    return m_playing && !m_playback->drained.load() ? mpPlaying : mpStopped;
}

void TMediaPlayer::Stop()
{
    if (!m_playback)
        return;
    // Once paused the callback no longer runs.
    SDL_PauseAudioDevice(m_playback->device, 1);
    m_playback->stopFeederThread();
    if (m_playing) {
        m_playing = false;
        // An end already on its way belongs to this playback; the
        // notification of the stop takes its place.
        ++m_playId;
        if (m_notifyWanted)
            postNotify();
    }
}

void TMediaPlayer::Close()
{
    if (!m_playback)
        return;
    TMediaPlayer::Stop();
    m_playback.reset();
}

void TMediaPlayer::finishPlayback(std::uint64_t id)
{
    if (!m_playback || !m_playing || id != m_playId)
        return;
    SDL_PauseAudioDevice(m_playback->device, 1);
    m_playback->stopFeederThread();
    m_playing = false;
    if (m_notifyWanted)
        emit OnNotify(this);
}

void TMediaPlayer::postNotify()
{
    QMetaObject::invokeMethod(
        this, [this] { emit OnNotify(this); }, Qt::QueuedConnection);
}
