#include "gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <new>

namespace {

int append_bytes(GifFileType *gif, const GifByteType *data, int length)
{
    auto *out = static_cast<std::vector<std::uint8_t> *>(gif->UserData);
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc &) {
        return 0;   // giflib reports a failed write
    }
    return length;
}

// Closes the file in any case; giflib keeps the first error of a call.
class gif_output {
public:
    explicit gif_output(std::vector<std::uint8_t> &out) { gif_ = EGifOpen(&out, append_bytes, &open_error_); }
    ~gif_output()
    {
        if (gif_) {
            int ignored = 0;
            EGifCloseFile(gif_, &ignored);
        }
    }
    gif_output(const gif_output &) = delete;
    gif_output &operator=(const gif_output &) = delete;

    GifFileType *get() const { return gif_; }
    int open_error() const { return open_error_; }
    // Writes the trailer and frees the file.
    int close()
    {
        int code = 0;
        const int result = EGifCloseFile(gif_, &code);
        gif_ = nullptr;
        return result == GIF_OK ? 0 : code;
    }

private:
    GifFileType *gif_ = nullptr;
    int open_error_ = 0;
};

std::string gif_error(int code)
{
    const char *text = GifErrorString(code);
    return std::string("the GIF cannot be written: ") + (text ? text : "unknown giflib error");
}

}   // namespace

int gif_delay_cs(int frame_ms)
{
    return std::clamp((frame_ms + 5) / 10, 1, 65535);
}

namespace {

bool write_gif(const gif_frames &frames, const std::vector<rgb8> &palette, std::vector<std::uint8_t> &out,
               std::string &error)
{
    if (frames.width < 1 || frames.width > 65535 || frames.height < 1 || frames.height > 65535 || frames.count < 1 ||
        palette.empty() || palette.size() > 256 || frames.delay_cs < 0 || frames.delay_cs > 65535) {
        error = std::to_string(frames.count) + " frames of " + std::to_string(frames.width) + " x " +
                std::to_string(frames.height) + " pixels in " + std::to_string(palette.size()) +
                " colours cannot be written as GIF";
        return false;
    }
    try {
        // The colour table's size is a power of two; unused entries are black.
        const int bits = std::max(GifBitSize(int(palette.size())), 1);
        std::vector<GifColorType> colors(std::size_t(1) << bits, GifColorType{0, 0, 0});
        for (std::size_t i = 0; i < palette.size(); ++i)
            colors[i] = GifColorType{palette[i].r, palette[i].g, palette[i].b};
        ColorMapObject *map = GifMakeMapObject(int(colors.size()), colors.data());
        if (!map) {
            error = "Not enough memory";
            return false;
        }

        gif_output gif(out);
        if (!gif.get()) {
            GifFreeMapObject(map);
            error = gif_error(gif.open_error());
            return false;
        }
        GifFileType *file = gif.get();
        EGifSetGifVersion(file, true);
        // The background is colour 0, the transparent one.
        const int described = EGifPutScreenDesc(file, frames.width, frames.height, bits, 0, map);
        GifFreeMapObject(map);
        if (described == GIF_ERROR) {
            error = gif_error(file->Error);
            return false;
        }

        // Loop forever: the application extension browsers and players know.
        static const GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        static const GifByteType forever[] = {1, 0, 0};
        if (EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(file, sizeof netscape, netscape) == GIF_ERROR ||
            EGifPutExtensionBlock(file, sizeof forever, forever) == GIF_ERROR ||
            EGifPutExtensionTrailer(file) == GIF_ERROR) {
            error = gif_error(file->Error);
            return false;
        }

        // Each frame is cleared to the background before the next is drawn:
        // where the next one is transparent, nothing of this one shows.
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_BACKGROUND;
        control.UserInputFlag = false;
        control.DelayTime = frames.delay_cs;
        control.TransparentColor = 0;
        GifByteType extension[4];
        const std::size_t extension_size = EGifGCBToExtension(&control, extension);

        // giflib masks the line it is given in place: rows go through a copy.
        std::vector<GifPixelType> row(std::size_t(frames.width));
        for (int f = 0; f < frames.count; ++f) {
            if (EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, int(extension_size), extension) == GIF_ERROR ||
                EGifPutImageDesc(file, 0, 0, frames.width, frames.height, false, nullptr) == GIF_ERROR) {
                error = gif_error(file->Error);
                return false;
            }
            const std::uint8_t *frame = frames.pixels + std::size_t(f) * frames.frame_step;
            for (int y = 0; y < frames.height; ++y) {
                const std::uint8_t *from = frame + std::size_t(y) * frames.row_stride;
                std::copy(from, from + frames.width, row.begin());
                if (EGifPutLine(file, row.data(), frames.width) == GIF_ERROR) {
                    error = gif_error(file->Error);
                    return false;
                }
            }
        }
        if (const int code = gif.close(); code != 0) {
            error = gif_error(code);
            return false;
        }
        return true;
    } catch (const std::bad_alloc &) {
        error = "Not enough memory";
        return false;
    }
}

}   // namespace

bool encode_gif(const gif_frames &frames, const std::vector<rgb8> &palette, std::vector<std::uint8_t> &out,
                std::string &error)
{
    out.clear();
    if (write_gif(frames, palette, out, error))
        return true;
    out.clear();
    return false;
}
