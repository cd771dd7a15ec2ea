#include "PreviewPane.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Previews kept for stepping back: enough for a few steps either way.
constexpr std::size_t kKeptPreviews = 8;
// The waveform's drawing, fitted to the pane like a picture.
constexpr int kWaveWidth = 512, kWaveHeight = 160;

// libsndfile reading the entry's bytes in memory, the library the player
// plays them with.
struct MemoryFile {
    std::span<const std::uint8_t> bytes;
    sf_count_t pos = 0;
};

sf_count_t memoryLength(void *data) { return sf_count_t(static_cast<MemoryFile *>(data)->bytes.size()); }

sf_count_t memorySeek(sf_count_t offset, int whence, void *data)
{
    auto *file = static_cast<MemoryFile *>(data);
    const sf_count_t size = sf_count_t(file->bytes.size());
    const sf_count_t base = whence == SEEK_CUR ? file->pos : whence == SEEK_END ? size : 0;
    file->pos = std::clamp<sf_count_t>(base + offset, 0, size);
    return file->pos;
}

sf_count_t memoryRead(void *out, sf_count_t count, void *data)
{
    auto *file = static_cast<MemoryFile *>(data);
    const sf_count_t n = std::clamp<sf_count_t>(sf_count_t(file->bytes.size()) - file->pos, 0, count);
    std::memcpy(out, file->bytes.data() + file->pos, std::size_t(n));
    file->pos += n;
    return n;
}

sf_count_t memoryWrite(const void *, sf_count_t, void *) { return 0; }

sf_count_t memoryTell(void *data) { return static_cast<MemoryFile *>(data)->pos; }

int bitsOf(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 32;
    case SF_FORMAT_DOUBLE:
        return 64;
    default:
        return 0;
    }
}

tv::SoundSamples readSound(std::span<const std::uint8_t> bytes)
{
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    MemoryFile memory{bytes};
    SF_INFO info{};
    SNDFILE *file = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (!file)
        throw tv::FormatError(sf_strerror(nullptr));
    tv::SoundSamples sound;
    sound.channels = info.channels;
    sound.rate = info.samplerate;
    sound.bits = bitsOf(info.format);
    sound.frames = info.frames;
    // Mixed to one channel piece by piece, so a long sound never needs its
    // samples twice over.
    constexpr sf_count_t kPiece = 4096;
    std::vector<float> piece(std::size_t(kPiece) * std::size_t(std::max(info.channels, 1)));
    // A frame takes at least a byte, whatever a damaged header claims.
    sound.mono.reserve(std::min(std::size_t(std::max<sf_count_t>(info.frames, 0)), bytes.size()));
    for (;;) {
        const sf_count_t got = sf_readf_float(file, piece.data(), kPiece);
        if (got <= 0)
            break;
        for (sf_count_t f = 0; f < got; ++f) {
            float sum = 0;
            for (int c = 0; c < info.channels; ++c)
                sum += piece[std::size_t(f * info.channels + c)];
            sound.mono.push_back(sum / float(std::max(info.channels, 1)));
        }
    }
    sf_close(file);
    return sound;
}

// Transparent pictures stand on grey and white squares, as image editors show them.
QImage onCheckerboard(const QImage &picture)
{
    QImage out(picture.size(), QImage::Format_RGB32);
    QPainter painter(&out);
    constexpr int kSquare = 8;
    for (int y = 0; y < out.height(); y += kSquare)
        for (int x = 0; x < out.width(); x += kSquare)
            painter.fillRect(x, y, kSquare, kSquare, ((x + y) / kSquare) % 2 ? QColor(204, 204, 204) : Qt::white);
    painter.drawImage(0, 0, picture);
    return out;
}

QImage waveformImage(const std::vector<tv::WavePeak> &wave, const QPalette &palette)
{
    QImage out(kWaveWidth, kWaveHeight, QImage::Format_RGB32);
    out.fill(palette.color(QPalette::Base));
    QPainter painter(&out);
    const double middle = kWaveHeight / 2.0;
    painter.setPen(palette.color(QPalette::Mid));
    painter.drawLine(0, int(middle), kWaveWidth, int(middle));
    painter.setPen(palette.color(QPalette::Highlight));
    for (std::size_t i = 0; i < wave.size(); ++i) {
        const int x = int(i * kWaveWidth / wave.size());
        const float high = std::clamp(wave[i].high, -1.0f, 1.0f), low = std::clamp(wave[i].low, -1.0f, 1.0f);
        painter.drawLine(x, int(middle - high * (middle - 1)), x, int(middle - low * (middle - 1)));
    }
    return out;
}

} // namespace

PreviewPane::PreviewPane(QWidget *parent) : QFrame(parent)
{
    setAccessibleName(QStringLiteral("Preview"));
    setFrameShape(QFrame::NoFrame);
    // The pane takes the room that is left and never asks for more, so
    // nothing else in the window moves or grows for it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setContentsMargins(0, 0, 0, 0);

    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("PreviewPicture"));
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layout->addWidget(m_picture, 1);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("PreviewText"));
    m_text->setReadOnly(true);
    m_text->setFocusPolicy(Qt::NoFocus);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layout->addWidget(m_text, 1);

    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("PreviewCaption"));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_caption->setWordWrap(true);
    m_caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_caption);

    // One decode at a time: an older one gives up within a few rows, and
    // two at once would only fight over the second core and the memory
    // map while the list has to keep moving.
    m_pool.setMaxThreadCount(1);
    display(nullptr);
}

PreviewPane::~PreviewPane()
{
    m_newest->store(~std::uint64_t(0));
    m_pool.clear();
    m_pool.waitForDone();
}

tv::PreviewBox PreviewPane::pictureBox() const
{
    const QRect area = contentsRect();
    const int captionHeight = m_caption->fontMetrics().lineSpacing() * 2 + layout()->spacing();
    return {std::max(area.width(), 1), std::max(area.height() - captionHeight, 1)};
}

void PreviewPane::showEntry(const tv::OpenBundle &bundle, const tv::BundleEntry &entry)
{
    showEntry(bundle.sharedFile(), entry);
}

void PreviewPane::showEntry(const std::shared_ptr<const tv::BundleFile> &file, const tv::BundleEntry &entry)
{
    if (!isVisible()) {
        m_hiddenFile = file;
        m_hiddenEntry = entry;
        return;
    }
    // Whatever runs for an older entry gives up at its next checkpoint.
    const std::uint64_t request = ++*m_newest;
    m_newestRequest = request;
    Key key{file, {}, entry.record, entry.name, pictureBox()};
    try {
        key.stamp = tv::fileStampOf(file->nativeHandle());
    } catch (const tv::FileError &) {
        // Not kept apart then; the read itself says what is wrong.
    }
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->first == key) {
            m_kept.splice(m_kept.begin(), m_kept, it);
            m_pool.clear();
            m_shownRequest = request;
            display(m_kept.front().second);
            emit previewShown();
            return;
        }
    }
    start(request, key);
}

void PreviewPane::start(std::uint64_t request, const Key &key)
{
    // Entries asked for in between and not yet started are not worth starting.
    m_pool.clear();
    m_pool.start([this, request, key, newest = m_newest] {
        if (*newest != request)
            return;
        Result result;
        try {
            tv::PreviewRequest how;
            how.box = key.box;
            how.readSound = readSound;
            how.checkpoint = [&] {
                if (*newest != request)
                    throw tv::PreviewCancelled{};
            };
            result = std::make_shared<const tv::EntryPreview>(tv::makePreview(*key.file, {key.record, key.name}, how));
        } catch (const tv::PreviewCancelled &) {
            return;
        } catch (const std::exception &e) {
            result = std::make_shared<const tv::EntryPreview>(tv::errorPreview(e.what()));
        }
        // Dropped unread should the pane be gone by then.
        QMetaObject::invokeMethod(
            this, [this, request, key, result] { finished(request, key, result); }, Qt::QueuedConnection);
    });
}

void PreviewPane::clear()
{
    const std::uint64_t request = ++*m_newest;
    m_pool.clear();
    m_hiddenEntry.reset();
    m_hiddenFile.reset();
    m_newestRequest = m_shownRequest = m_clearedAt = request;
    m_kept.clear();
    display(nullptr);
}

void PreviewPane::finished(std::uint64_t request, const Key &key, const Result &result)
{
    // A preview from before clear() may show what the bundle no longer holds.
    if (request <= m_clearedAt)
        return;
    m_kept.emplace_front(key, result);
    if (m_kept.size() > kKeptPreviews)
        m_kept.pop_back();
    if (request != m_newestRequest)
        return;
    m_shownRequest = request;
    display(result);
    emit previewShown();
}

void PreviewPane::display(const Result &result)
{
    m_shown = result;
    m_shownImage = QImage();
    m_text->clear();
    const tv::PreviewKind kind = result ? result->kind : tv::PreviewKind::Error;
    if (result && kind == tv::PreviewKind::Picture && result->picture.width > 0) {
        const tv::DecodedImage &picture = result->picture;
        // Decoded pixels are blue, green, red, alpha: ARGB32 in memory.
        QImage image(picture.width, picture.height, QImage::Format_ARGB32);
        for (int y = 0; y < picture.height; ++y)
            std::memcpy(image.scanLine(y), picture.pixels.data() + std::size_t(y) * std::size_t(picture.width) * 4,
                        std::size_t(picture.width) * 4);
        m_shownImage = result->transparent ? onCheckerboard(image) : image.convertToFormat(QImage::Format_RGB32);
    } else if (result && kind == tv::PreviewKind::Sound) {
        m_shownImage = waveformImage(result->wave, palette());
    } else if (result && (kind == tv::PreviewKind::Text || kind == tv::PreviewKind::Dump)) {
        m_text->setFont(kind == tv::PreviewKind::Dump ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : font());
        m_text->setPlainText(QString::fromStdU16String(result->text));
    }
    m_picture->setVisible(!m_shownImage.isNull());
    m_text->setVisible(result && (kind == tv::PreviewKind::Text || kind == tv::PreviewKind::Dump));
    const QString description = result ? QString::fromStdString(result->description) : QString();
    m_caption->setText(description);
    setAccessibleDescription(description);
    showPicture();
}

void PreviewPane::showPicture()
{
    if (m_shownImage.isNull()) {
        m_picture->clear();
        return;
    }
    // Fitted again to the pane as it is now, still never past the
    // enlargement a picture's own size allows.
    const bool picture = m_shown && m_shown->kind == tv::PreviewKind::Picture;
    const tv::PreviewBox source =
        picture ? m_shown->source : tv::PreviewBox{m_shownImage.width(), m_shownImage.height()};
    const tv::PreviewBox box = pictureBox();
    tv::PreviewBox size = tv::fitPreview(source.width, source.height, box);
    if (!picture)
        size = tv::fitPreview(source.width, source.height,
                              {std::min(box.width, source.width), std::min(box.height, source.height)});
    const QSize shown(std::max(size.width, 1), std::max(size.height, 1));
    m_picture->setPixmap(QPixmap::fromImage(
        shown == m_shownImage.size() ? m_shownImage
                                     : m_shownImage.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

void PreviewPane::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    if (m_hiddenEntry) {
        const tv::BundleEntry entry = *std::exchange(m_hiddenEntry, std::nullopt);
        showEntry(std::exchange(m_hiddenFile, nullptr), entry);
    }
}

void PreviewPane::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    showPicture();
}
