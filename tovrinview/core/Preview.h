// What the main window's preview pane shows for one entry, worked out away
// from the window: a picture scaled down to the pane, a text's first lines,
// a sound's facts and waveform, or a dump of the first bytes. Every kind
// takes the same decoder its double-click action takes, so the pane and the
// windows never disagree about an entry.
#pragma once

#include "Bundle.h"
#include "PictureEntry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// Width and height of the area a picture is fitted into.
struct PreviewBox {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Pictures are enlarged at most this many times: a 16x16 icon blown up to
// fill the pane shows nothing more, only bigger blocks.
inline constexpr std::int32_t kMaxPreviewEnlargement = 4;
// How much of an entry the dump shows.
inline constexpr std::size_t kPreviewDumpBytes = 512;
// How many lines of a text entry are shown, and how many of its bytes are
// looked at to find them (a huge text costs no more than a short one).
inline constexpr std::size_t kPreviewTextLines = 60;
inline constexpr std::size_t kPreviewTextBytes = 16 * 1024;
// How many columns a waveform is drawn with.
inline constexpr std::size_t kPreviewWaveColumns = 512;

// The size a width x height picture is shown at inside `box`: aspect kept,
// as large as fits, but never enlarged past kMaxPreviewEnlargement. Each
// side is at least 1 pixel for a picture of any size; 0x0 for an empty
// picture or box.
PreviewBox fitPreview(std::int32_t width, std::int32_t height, PreviewBox box);

// `picture` at fitPreview's size: each shown pixel the average of up to 4x4
// evenly spread pixels of its area when shrinking, the nearest pixel when
// enlarging. The result is all the caller keeps, never the full picture.
DecodedImage scalePicture(const DecodedImage &picture, PreviewBox box);

// scalePicture for a picture given a row at a time, in any order, so that
// the full picture never needs to be held: only the sums of the shown
// pixels are, 8 bytes each.
class PreviewScaler {
public:
    PreviewScaler(std::int32_t width, std::int32_t height, PreviewBox box);
    // Whether row y is one the shown picture takes samples from.
    bool wants(std::int32_t y) const;
    // Row y (width * 4 bytes), each row once; rows nothing samples are
    // passed over.
    void addRow(std::int32_t y, std::span<const std::uint8_t> row);
    // The shown picture once every wanted row was added; empty for an
    // empty picture or box, or one beyond the decoders' limits. Rows added
    // after it are passed over.
    DecodedImage finish();

private:
    PreviewBox m_source;
    PreviewBox m_size;
    std::vector<std::int32_t> m_columns; // the sampled columns, shown pixel by shown pixel
    std::vector<std::uint8_t> m_columnSteps; // how many of them each shown column takes
    std::vector<std::uint8_t> m_rowSteps;
    // The shown rows picture row y is sampled for: m_rowTargets[m_rowFirst[y] .. m_rowFirst[y + 1]).
    std::vector<std::uint32_t> m_rowFirst;
    std::vector<std::int32_t> m_rowTargets;
    // At most 16 samples of 255 each: 4080 fits.
    std::vector<std::uint16_t> m_sums;
};

// Lines of 16 bytes: the offset as eight hex digits, the bytes in hex, then
// the bytes as text ("." for any byte that is no printable ASCII), for at
// most the first `limit` bytes.
std::string hexDump(std::span<const std::uint8_t> bytes, std::size_t limit = kPreviewDumpBytes);

// The first `lines` lines of a text entry, read the text window's way;
// each line ends with '\n'.
std::u16string firstLines(std::span<const std::uint8_t> bytes, std::size_t lines = kPreviewTextLines);

// A sound as its reader gives it: the facts, and its samples with the
// channels mixed to one.
struct SoundSamples {
    int channels = 0;
    int rate = 0;
    int bits = 0; // 0 when the format has no fixed sample size
    std::int64_t frames = 0;
    std::vector<float> mono;
};

// Lowest and highest sample of each of `columns` equal stretches of the
// sound (fewer when it has fewer samples).
struct WavePeak {
    float low = 0;
    float high = 0;
};
std::vector<WavePeak> waveformPeaks(std::span<const float> mono, std::size_t columns = kPreviewWaveColumns);

// The entry's kind as the pane treats it, chosen by the name exactly as the
// double-click action is.
enum class PreviewKind { Picture, Text, Sound, Dump, Error };

struct EntryPreview {
    PreviewKind kind = PreviewKind::Dump;
    // What the pane shows under the preview and gives screen readers:
    // "TGA 256x256, 24-bit", "Text, 12 lines", ... or the error's message.
    std::string description;
    DecodedImage picture; // Picture: already fitted to the box
    PreviewBox source; // Picture: the size of the picture itself
    bool transparent = false; // Picture: some pixel is not fully opaque
    std::u16string text; // Text: its first lines; Dump: the dump
    std::vector<WavePeak> wave; // Sound
};

// Reads a sound entry's bytes; throws with the reader's message when it
// cannot. The sound library lives with the window, so the caller brings it.
using SoundReader = std::function<SoundSamples(std::span<const std::uint8_t>)>;

// Everything makePreview needs besides the entry.
struct PreviewRequest {
    PreviewBox box;
    SoundReader readSound;
    // Called between the steps and at every progress report of the
    // decoders; throwing from it abandons the request.
    std::function<void()> checkpoint;
};

// What a checkpoint throws to abandon a request; makePreview lets it through.
struct PreviewCancelled {};

PreviewKind previewKindOf(std::string_view rawName);

// An Error preview with `message` as its description.
EntryPreview errorPreview(std::string message);

// The preview of one entry of the open `file`. Pictures and sounds are read
// whole, texts and dumps only as far as they are shown. Every failure
// (an entry past the end of the file, damaged data, a picture beyond the
// limits, no memory) becomes an Error preview carrying its message; only
// what `checkpoint` throws leaves this function. The file is only read at
// given places (readAt), so threads may share it.
EntryPreview makePreview(const BundleFile &file, const BundleEntry &entry, const PreviewRequest &request);

} // namespace tv
