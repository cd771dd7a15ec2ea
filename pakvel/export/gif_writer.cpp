#include "gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <memory>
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

// GIF's LZW codes, packed and cut into sub-blocks as the image data holds
// them. giflib's own encoder looks each pixel up in a hash table, which
// made up most of the time spent writing an animation; here every code has
// a row of children indexed by the next pixel, small for the few colours of
// a costume. The codes are those giflib writes: a clear code first, a new
// code for every string not seen, a clear code once 4095 are in use, and
// codes one bit wider once the next new code needs it.
class lzw_encoder {
public:
    void start(int code_size)
    {
        code_size_ = code_size;
        alphabet_ = 1u << code_size;
        if (children_capacity_ < std::size_t(max_codes) * alphabet_) {
            // Only the rows of codes in use are read, and each is cleared as
            // its code is made. The size is kept once the table is there.
            children_ = std::make_unique_for_overwrite<std::uint16_t[]>(std::size_t(max_codes) * alphabet_);
            children_capacity_ = std::size_t(max_codes) * alphabet_;
        }
        blocks_.clear();
        block_start_ = 0;
        blocks_.push_back(0);
        bit_buffer_ = 0;
        bit_count_ = 0;
        reset();
        put(clear_code());
        current_ = 0;
        started_ = false;
    }

    // Out of line: inlined into the writer, its loop lost its registers.
    [[gnu::noinline]] void add(const std::uint8_t *pixels, std::size_t count)
    {
        // Kept in locals: the loop is a chain of dependent loads, and
        // nothing else should wait in it.
        const int shift = code_size_;
        // A colour number past the table would index outside the rows;
        // the caller promises none, the mask keeps the promise harmless.
        const unsigned mask = alphabet_ - 1;
        std::uint16_t *const children = children_.get();
        unsigned current = current_;
        std::size_t i = 0;
        if (!started_ && count > 0) {
            current = pixels[i++] & mask;
            started_ = true;
        }
        for (; i < count; ++i) {
            const unsigned pixel = pixels[i] & mask;
            std::uint16_t &child = children[(std::size_t(current) << shift) + pixel];
            if (child != 0) {
                current = child;
            } else {
                new_string(child, current);
                current = pixel;
            }
        }
        current_ = current;
    }

    // The sub-blocks, each a length byte and up to 255 bytes, without the
    // empty block that ends them. The clear and end codes alone fill a
    // byte, so there is always one.
    const std::vector<std::uint8_t> &finish()
    {
        if (started_)
            put(current_);
        put(clear_code() + 1);   // end of information
        if (bit_count_ > 0)
            byte(std::uint8_t(bit_buffer_));
        return blocks_;
    }

private:
    static constexpr unsigned max_codes = 4096;

    unsigned clear_code() const { return alphabet_; }

    // The string matched so far and the next pixel were not seen: the
    // string's code goes out, and the two become a new code while there is room.
    void new_string(std::uint16_t &child, unsigned matched)
    {
        put(matched);
        if (next_code_ >= max_codes - 1) {
            put(clear_code());
            reset();
        } else {
            child = std::uint16_t(next_code_);
            std::fill_n(&children_[std::size_t(next_code_) << code_size_], alphabet_, std::uint16_t(0));
            ++next_code_;
        }
    }

    void reset()
    {
        // Code 0 is a root and never anyone's child: 0 marks "none".
        std::fill_n(children_.get(), std::size_t(alphabet_) * alphabet_, std::uint16_t(0));
        next_code_ = alphabet_ + 2;
        width_ = code_size_ + 1;
    }

    void put(unsigned code)
    {
        bit_buffer_ |= std::uint32_t(code) << bit_count_;
        bit_count_ += width_;
        while (bit_count_ >= 8) {
            byte(std::uint8_t(bit_buffer_));
            bit_buffer_ >>= 8;
            bit_count_ -= 8;
        }
        if (next_code_ >= (1u << width_) && width_ < 12)
            ++width_;
    }

    void byte(std::uint8_t value)
    {
        if (blocks_[block_start_] == 255) {
            block_start_ = blocks_.size();
            blocks_.push_back(0);
        }
        blocks_.push_back(value);
        ++blocks_[block_start_];
    }

    int code_size_ = 2;
    unsigned alphabet_ = 4;
    std::unique_ptr<std::uint16_t[]> children_;
    std::size_t children_capacity_ = 0;
    unsigned next_code_ = 0;
    int width_ = 3;
    unsigned current_ = 0;   // the code of the string matched so far
    bool started_ = false;   // a first pixel was seen
    std::uint32_t bit_buffer_ = 0;
    int bit_count_ = 0;
    std::vector<std::uint8_t> blocks_;
    std::size_t block_start_ = 0;   // where the length byte of the open block lies
};

// One for each thread, its table kept from one animation to the next.
lzw_encoder &thread_lzw_encoder()
{
    thread_local lzw_encoder encoder;
    return encoder;
}

outcome<done> write_gif(const gif_frames &frames, const std::vector<rgb8> &palette, std::vector<std::uint8_t> &out)
{
    if (frames.width < 1 || frames.width > 65535 || frames.height < 1 || frames.height > 65535 || frames.count < 1 ||
        palette.empty() || palette.size() > 256 || frames.delay_cs < 0 || frames.delay_cs > 65535) {
        return failure{std::to_string(frames.count) + " frames of " + std::to_string(frames.width) + " x " +
                       std::to_string(frames.height) + " pixels in " + std::to_string(palette.size()) +
                       " colours cannot be written as GIF"};
    }
    try {
        // The colour table's size is a power of two; unused entries are black.
        const int bits = std::max(GifBitSize(int(palette.size())), 1);
        std::vector<GifColorType> colors(std::size_t(1) << bits, GifColorType{0, 0, 0});
        for (std::size_t i = 0; i < palette.size(); ++i)
            colors[i] = GifColorType{palette[i].r, palette[i].g, palette[i].b};
        ColorMapObject *map = GifMakeMapObject(int(colors.size()), colors.data());
        if (!map) {
            return failure{"Not enough memory"};
        }

        gif_output gif(out);
        if (!gif.get()) {
            GifFreeMapObject(map);
            return failure{gif_error(gif.open_error())};
        }
        GifFileType *file = gif.get();
        EGifSetGifVersion(file, true);
        // The background is colour 0, the transparent one.
        const int described = EGifPutScreenDesc(file, frames.width, frames.height, bits, 0, map);
        GifFreeMapObject(map);
        if (described == GIF_ERROR) {
            return failure{gif_error(file->Error)};
        }

        // Loop forever: the application extension browsers and players know.
        static const GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        static const GifByteType forever[] = {1, 0, 0};
        if (EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(file, sizeof netscape, netscape) == GIF_ERROR ||
            EGifPutExtensionBlock(file, sizeof forever, forever) == GIF_ERROR ||
            EGifPutExtensionTrailer(file) == GIF_ERROR) {
            return failure{gif_error(file->Error)};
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

        const int code_size = std::max(bits, 2);
        lzw_encoder &lzw = thread_lzw_encoder();
        for (int f = 0; f < frames.count; ++f) {
            if (EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, int(extension_size), extension) == GIF_ERROR ||
                EGifPutImageDesc(file, 0, 0, frames.width, frames.height, false, nullptr) == GIF_ERROR) {
                return failure{gif_error(file->Error)};
            }
            const std::uint8_t *frame = frames.pixels + std::size_t(f) * frames.frame_step;
            lzw.start(code_size);
            for (int y = 0; y < frames.height; ++y)
                lzw.add(frame + std::size_t(y) * frames.row_stride, std::size_t(frames.width));
            const std::vector<std::uint8_t> &blocks = lzw.finish();
            // The image descriptor has written the code size; the sub-blocks
            // follow it as they are, then the empty block that ends them.
            for (std::size_t at = 0; at < blocks.size(); at += std::size_t(blocks[at]) + 1) {
                const int put =
                    at == 0 ? EGifPutCode(file, code_size, &blocks[at]) : EGifPutCodeNext(file, &blocks[at]);
                if (put == GIF_ERROR) {
                    return failure{gif_error(file->Error)};
                }
            }
            if (EGifPutCodeNext(file, nullptr) == GIF_ERROR) {
                return failure{gif_error(file->Error)};
            }
        }
        if (const int code = gif.close(); code != 0) {
            return failure{gif_error(code)};
        }
        return {};
    } catch (const std::bad_alloc &) {
        return failure{"Not enough memory"};
    }
}

}   // namespace

outcome<done> encode_gif(const gif_frames &frames, const std::vector<rgb8> &palette, std::vector<std::uint8_t> &out)
{
    out.clear();
    outcome<done> written = write_gif(frames, palette, out);
    if (!written.ok())
        out.clear();
    return written;
}
