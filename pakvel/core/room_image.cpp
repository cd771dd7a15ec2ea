// Room pictures: the ROOM's blocks found and checked, then every SMAP
// decoded strip by strip.
//
// Every block's size is checked against its parent before anything inside
// it is read, and every picture's stated size is weighed against the room's
// budget (and against the bytes its offset table needs) before its pixels
// are allocated. A strip's bit stream is read through a 64-bit window that is
// refilled only from bytes inside the SMAP block.
#include "room_image.h"

#include "blocks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

std::uint16_t le16(const unsigned char *p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

std::uint32_t le32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// ---- codecs ----

enum class family { none, raw, basic, complex };

struct codec_info {
    family kind = family::none;
    bool columns = false;   // pixels come column by column
    bool transparent = false;   // pixels of the TRNS colour are not drawn
    unsigned bits = 8;   // of a new colour
};

codec_info codec_of(unsigned codec)
{
    if (codec == 1)
        return {family::raw, false, false, 8};
    const unsigned bits = codec % 10;
    if (bits < 4 || bits > 8)
        return {};
    switch (codec - bits) {
    case 10: return {family::basic, true, false, bits};
    case 20: return {family::basic, false, false, bits};
    case 30: return {family::basic, true, true, bits};
    case 40: return {family::basic, false, true, bits};
    case 60: return {family::complex, false, false, bits};
    case 80: return {family::complex, false, true, bits};
    case 100: return {family::complex, false, false, bits};
    case 120: return {family::complex, false, true, bits};
    default: return {};
    }
}

// Bits from each byte's lowest up, bytes in order, never past `end`.
struct bit_reader {
    const unsigned char *p;
    const unsigned char *end;
    std::uint64_t bits = 0;
    unsigned count = 0;

    void refill()
    {
        if (end - p >= 8) {
            std::uint64_t word = 0;
            for (int i = 7; i >= 0; --i)
                word = (word << 8) | p[i];
            bits |= word << count;
            p += (63 - count) >> 3;
            count |= 56;
        } else {
            while (count < 56 && p < end) {
                bits |= std::uint64_t(*p++) << count;
                count += 8;
            }
        }
    }
    // Whether k more bits (k <= 56) are there.
    bool has(unsigned k)
    {
        if (count >= k)
            return true;
        refill();
        return count >= k;
    }
    unsigned take(unsigned k)
    {
        const unsigned value = unsigned(bits & ((std::uint64_t(1) << k) - 1));
        bits >>= k;
        count -= k;
        return value;
    }
};

std::string strip_message(std::size_t strip, const char *what)
{
    return "strip " + std::to_string(strip) + " " + what;
}

std::string ended_early(std::size_t strip, std::size_t done, std::size_t total)
{
    return "strip " + std::to_string(strip) + " ends after " + std::to_string(done) + " of its " +
           std::to_string(total) + " pixels";
}

// Each "0" paints the colour once more: a row of them at once.
inline std::size_t same_colour_bits(bit_reader &in, std::uint8_t colour, std::uint8_t *out, std::size_t k,
                                    std::size_t total)
{
    const std::uint64_t window = in.bits | (std::uint64_t(1) << in.count);   // count < 64 after a refill
    std::size_t zeros = std::size_t(__builtin_ctzll(window));
    zeros = std::min(zeros, total - k);
    std::memset(out + k, colour, zeros);
    in.bits >>= zeros;
    in.count -= unsigned(zeros);
    return zeros;
}

// One strip's 8 x H pixels in the order its codec stores them. Empty string
// when every pixel came out.
std::string decode_basic(bit_reader &in, unsigned bits, std::uint8_t *out, std::size_t total, std::size_t strip)
{
    std::uint8_t colour = out[0];
    unsigned step = 1;   // s, modulo 256
    std::size_t k = 1;
    while (k < total) {
        if (!in.has(11) && !in.has(1))
            return ended_early(strip, k, total);
        if ((in.bits & 1) == 0) {
            k += same_colour_bits(in, colour, out, k, total);
            continue;
        }
        if (!in.has(2))
            return ended_early(strip, k, total);
        if ((in.bits & 2) == 0) {
            in.take(2);
            if (!in.has(bits))
                return ended_early(strip, k, total);
            colour = std::uint8_t(in.take(bits));
            step = 1;
        } else {
            if (!in.has(3))
                return ended_early(strip, k, total);
            if (in.take(3) & 4)
                step = (0u - step) & 0xFF;
            colour = std::uint8_t(colour - step);
        }
        out[k++] = colour;
    }
    return {};
}

std::string decode_complex(bit_reader &in, unsigned bits, std::uint8_t *out, std::size_t total, std::size_t strip)
{
    std::uint8_t colour = out[0];
    std::size_t k = 1;
    while (k < total) {
        if (!in.has(13) && !in.has(1))
            return ended_early(strip, k, total);
        if ((in.bits & 1) == 0) {
            k += same_colour_bits(in, colour, out, k, total);
            continue;
        }
        if (!in.has(2))
            return ended_early(strip, k, total);
        if ((in.bits & 2) == 0) {
            in.take(2);
            if (!in.has(bits))
                return ended_early(strip, k, total);
            colour = std::uint8_t(in.take(bits));
            out[k++] = colour;
            continue;
        }
        if (!in.has(5))
            return ended_early(strip, k, total);
        const int d = int(in.take(5) >> 2) - 4;
        if (d != 0) {
            colour = std::uint8_t(colour + d);
            out[k++] = colour;
            continue;
        }
        if (!in.has(8))
            return ended_early(strip, k, total);
        const std::size_t run = in.take(8);
        if (run == 0)
            return "strip " + std::to_string(strip) + " holds a run of 0 pixels after pixel " + std::to_string(k);
        if (run > total - k)
            return "strip " + std::to_string(strip) + " has a run of " + std::to_string(run) + " pixels after pixel " +
                   std::to_string(k) + ", past the end of its " + std::to_string(total) + " pixels";
        std::memset(out + k, colour, run);
        k += run;
    }
    return {};
}

// ---- blocks ----

std::string tag_text(const unsigned char *at)
{
    std::string tag;
    for (int i = 0; i < 4; ++i)
        tag += (at[i] >= 0x20 && at[i] < 0x7F) ? char(at[i]) : '?';
    return tag;
}

struct child_block {
    std::size_t at = 0;
    std::size_t size = 0;
};

// The blocks of a parent that fill data[first, end), each checked to fit.
// Empty string when they all do.
std::string children_of(const unsigned char *data, std::size_t first, std::size_t end, const char *parent,
                        std::vector<child_block> &children)
{
    children.clear();
    for (std::size_t at = first; at < end;) {
        if (end - at < block_header_size)
            return "a block header at offset " + std::to_string(at) + " does not fit in its " + parent + " (" +
                   std::to_string(end - at) + " bytes left)";
        const std::uint32_t size = read_be32(data + at + 4);
        if (size < block_header_size || size > end - at)
            return tag_text(data + at) + " at offset " + std::to_string(at) + ": its size of " + std::to_string(size) +
                   " does not fit in its " + parent + " (" + std::to_string(end - at) + " bytes left)";
        children.push_back({at, size});
        at += size;
    }
    return {};
}

const child_block *first_child(const unsigned char *data, const std::vector<child_block> &children, const char *tag)
{
    for (const child_block &c : children)
        if (tag_is(data + c.at, tag))
            return &c;
    return nullptr;
}

int hex_digit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The nn of an "IMnn" block, or -1 for any other tag.
int image_number(const unsigned char *tag)
{
    if (tag[0] != 'I' || tag[1] != 'M')
        return -1;
    const int high = hex_digit(tag[2]), low = hex_digit(tag[3]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The messages of one room, each naming the room (and the object picture)
// and the block at fault.
struct room_context {
    int number;
    std::string where;   // "room 3" or "room 3, object 12 state 1"

    std::string at(const char *tag, std::size_t offset, const std::string &what) const
    {
        return where + ": " + tag + " at offset " + std::to_string(offset) + ": " + what;
    }
};

std::string check_size(int width, int height)
{
    if (width == 0 || height == 0)
        return "a size of " + std::to_string(width) + " x " + std::to_string(height) + " holds no pixels";
    if (width % 8 != 0)
        return "a width of " + std::to_string(width) + " is not a multiple of 8";
    return {};
}

// The SMAP of an image block (IM00, IMnn) whose children are checked.
std::string find_smap(const unsigned char *data, const child_block &image, const room_context &where, std::size_t &smap)
{
    std::vector<child_block> children;
    const std::string tag = tag_text(data + image.at);
    std::string error = children_of(data, image.at + block_header_size, image.at + image.size, tag.c_str(), children);
    if (!error.empty())
        return where.where + ": " + error;
    const child_block *found = first_child(data, children, "SMAP");
    if (!found)
        return where.at(tag.c_str(), image.at, "it holds no SMAP block");
    smap = found->at;
    return {};
}

void add_codecs(std::vector<int> &out, const std::uint64_t (&codecs)[3])
{
    for (int c = 0; c < 192; ++c)
        if (codecs[c / 64] >> (c % 64) & 1)
            out.push_back(c);
}

struct pixel_budget {
    std::uint64_t used = 0;
    // False when `pixels` more would pass the room's limit.
    bool take(std::uint64_t pixels)
    {
        if (pixels > max_room_pixels - used)
            return false;
        used += pixels;
        return true;
    }
};

std::string over_budget(const room_context &where, const pixel_budget &budget, std::uint64_t more)
{
    return where.where + ": its pictures would take " + std::to_string(budget.used + more) + " pixels, at most " +
           std::to_string(max_room_pixels) + " are allowed";
}

std::string decode_objects(const unsigned char *data, const std::vector<child_block> &obims, room_images &room,
                           const room_context &where, pixel_budget &budget, std::uint64_t (&codecs)[3])
{
    std::vector<child_block> children;
    for (const child_block &obim : obims) {
        std::string error = children_of(data, obim.at + block_header_size, obim.at + obim.size, "OBIM", children);
        if (!error.empty())
            return where.where + ": " + error;
        const child_block *imhd = first_child(data, children, "IMHD");
        if (!imhd)
            return where.at("OBIM", obim.at, "it holds no IMHD block");
        if (imhd->size < block_header_size + 16)
            return where.at("IMHD", imhd->at, "its 16 bytes of id, count, place and size are not there");
        const unsigned char *h = data + imhd->at + block_header_size;
        const int id = le16(h), images = le16(h + 2);
        const int x = std::int16_t(le16(h + 8)), y = std::int16_t(le16(h + 10));
        const int width = le16(h + 12), height = le16(h + 14);
        std::vector<const child_block *> states;
        for (const child_block &c : children)
            if (image_number(data + c.at) >= 0)
                states.push_back(&c);
        if (std::size_t(images) != states.size())
            return where.at("IMHD", imhd->at,
                            "it says object " + std::to_string(id) + " has " + std::to_string(images) +
                                " images, its OBIM holds " + std::to_string(states.size()));
        if (states.empty())
            continue;
        error = check_size(width, height);
        if (!error.empty())
            return where.at("IMHD", imhd->at, error);
        const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
        if (pixels > std::uint64_t(room.width) * std::uint64_t(room.height))
            return where.at("IMHD", imhd->at,
                            "object " + std::to_string(id) + " is " + std::to_string(width) + " x " +
                                std::to_string(height) + " pixels, more than its room of " +
                                std::to_string(room.width) + " x " + std::to_string(room.height));
        for (const child_block *state : states) {
            room_object object;
            object.id = id;
            object.state = image_number(data + state->at);
            object.x = x;
            object.y = y;
            const room_context here{where.number, where.where + ", object " + std::to_string(id) + " state " +
                                                      std::to_string(object.state)};
            std::size_t smap = 0;
            error = find_smap(data, *state, here, smap);
            if (!error.empty())
                return error;
            if (!budget.take(2 * pixels))
                return over_budget(here, budget, 2 * pixels);
            object.picture.width = width;
            object.picture.height = height;
            error = decode_smap(data, smap + read_be32(data + smap + 4), smap, room.transparent, true, object.picture,
                                codecs);
            if (!error.empty())
                return here.at("SMAP", smap, error);
            room.objects.push_back(std::move(object));
        }
    }
    return {};
}

std::string decode_room(const unsigned char *data, std::size_t size, std::size_t at, const room_context &where,
                        room_images &room)
{
    if (!block_has_tag(data, size, at, "ROOM") || size - at < block_header_size)
        return where.where + ": there is no ROOM block at offset " + std::to_string(at);
    const std::uint32_t room_size = read_be32(data + at + 4);
    if (room_size < block_header_size || room_size > size - at)
        return where.at("ROOM", at,
                        "its size of " + std::to_string(room_size) + " does not fit in the file (" +
                            std::to_string(size - at) + " bytes left)");
    const std::size_t room_end = at + room_size;
    std::vector<child_block> children;
    std::string error = children_of(data, at + block_header_size, room_end, "ROOM", children);
    if (!error.empty())
        return where.where + ": " + error;

    const child_block *rmim_found = first_child(data, children, "RMIM");
    const child_block rmim_block = rmim_found ? *rmim_found : child_block{};
    const child_block *rmim = rmim_found ? &rmim_block : nullptr;
    std::vector<child_block> obims;
    for (const child_block &c : children)
        if (tag_is(data + c.at, "OBIM"))
            obims.push_back(c);
    if (!rmim && obims.empty())
        return {};
    room.has_pictures = true;

    const child_block *rmhd = first_child(data, children, "RMHD");
    if (!rmhd)
        return where.at("ROOM", at, "it holds pictures but no RMHD block");
    if (rmhd->size < block_header_size + 6)
        return where.at("RMHD", rmhd->at, "its 6 bytes of width, height and object count are not there");
    room.width = le16(data + rmhd->at + 8);
    room.height = le16(data + rmhd->at + 10);
    error = check_size(room.width, room.height);
    if (!error.empty())
        return where.at("RMHD", rmhd->at, error);

    const char *palette_error = nullptr;
    const std::size_t palette = find_room_palette(data, at + block_header_size, room_end, &palette_error);
    if (palette_error)
        return where.where + ": " + palette_error;
    if (palette == no_block)
        return where.at("ROOM", at, "it holds pictures but no palette (CLUT or PALS)");
    const palette_result colours = decode_palette_block(data, size, palette);
    if (!colours.ok())
        return where.at(tag_text(data + palette).c_str(), palette, colours.error);
    room.palette = colours.value;

    if (const child_block *trns = first_child(data, children, "TRNS")) {
        if (trns->size < block_header_size + 2)
            return where.at("TRNS", trns->at, "its 2 bytes are not there");
        room.transparent = data[trns->at + block_header_size];
    }

    std::uint64_t codecs[3] = {};
    pixel_budget budget;
    if (!rmim)
        return where.at("ROOM", at, "it holds object pictures but no RMIM block (the background)");
    error = children_of(data, rmim->at + block_header_size, rmim->at + rmim->size, "RMIM", children);
    if (!error.empty())
        return where.where + ": " + error;
    const child_block *im00 = first_child(data, children, "IM00");
    if (!im00)
        return where.at("RMIM", rmim->at, "it holds no IM00 block");
    std::size_t smap = 0;
    error = find_smap(data, *im00, where, smap);
    if (!error.empty())
        return error;
    const std::uint64_t pixels = std::uint64_t(room.width) * std::uint64_t(room.height);
    if (!budget.take(pixels))
        return over_budget(where, budget, pixels);
    room.background.width = room.width;
    room.background.height = room.height;
    error =
        decode_smap(data, smap + read_be32(data + smap + 4), smap, room.transparent, false, room.background, codecs);
    if (!error.empty())
        return where.at("SMAP", smap, error);

    error = decode_objects(data, obims, room, where, budget, codecs);
    if (!error.empty())
        return error;
    add_codecs(room.codecs, codecs);
    return {};
}

}   // namespace

bool room_picture::has_hidden_pixels() const
{
    return std::find(drawn.begin(), drawn.end(), std::uint8_t(0)) != drawn.end();
}

std::string decode_smap(const unsigned char *data, std::size_t size, std::size_t smap, int transparent, bool keep_mask,
                        room_picture &picture, std::uint64_t (&codecs)[3])
{
    if (smap > size || size - smap < block_header_size)
        return "the block does not fit in the data";
    const std::size_t smap_size = std::min<std::size_t>(read_be32(data + smap + 4), size - smap);
    const std::size_t width = std::size_t(picture.width), height = std::size_t(picture.height);
    const std::size_t strips = width / 8;
    const std::size_t table_end = block_header_size + 4 * strips;
    if (width == 0 || height == 0 || width % 8 != 0)
        return check_size(picture.width, picture.height);
    if (table_end > smap_size)
        return "its " + std::to_string(smap_size) + " bytes cannot hold the offsets of " + std::to_string(strips) +
               " strips (" + std::to_string(width) + " pixels wide)";

    const std::size_t total = 8 * height;
    picture.pixels.assign(width * height, 0);
    picture.drawn.clear();
    std::vector<std::uint8_t> strip_pixels(total);
    std::uint8_t *const buffer = strip_pixels.data();
    const unsigned char *const block = data + smap;
    for (std::size_t s = 0; s < strips; ++s) {
        const std::uint32_t offset = le32(block + block_header_size + 4 * s);
        if (offset < table_end)
            return strip_message(s, ("starts at " + std::to_string(offset) + ", inside the offset table").c_str());
        if (offset >= smap_size)
            return strip_message(s, ("starts at " + std::to_string(offset) + ", past the end of the block (" +
                                     std::to_string(smap_size) + " bytes)")
                                        .c_str());
        const unsigned codec = block[offset];
        const codec_info info = codec_of(codec);
        if (info.kind == family::none)
            return strip_message(s, ("uses codec " + std::to_string(codec) + ", which is not known").c_str());
        codecs[codec / 64] |= std::uint64_t(1) << (codec % 64);

        const unsigned char *p = block + offset + 1;
        const unsigned char *const end = block + smap_size;
        if (info.kind == family::raw) {
            if (std::size_t(end - p) < total)
                return ended_early(s, std::size_t(end - p), total);
            std::memcpy(buffer, p, total);
        } else {
            if (p == end)
                return ended_early(s, 0, total);
            buffer[0] = *p++;
            bit_reader in{p, end};
            std::string error = info.kind == family::basic ? decode_basic(in, info.bits, buffer, total, s)
                                                           : decode_complex(in, info.bits, buffer, total, s);
            if (!error.empty())
                return error;
        }

        std::uint8_t *const top = picture.pixels.data() + 8 * s;
        if (info.columns) {
            for (std::size_t x = 0; x < 8; ++x)
                for (std::size_t y = 0; y < height; ++y)
                    top[y * width + x] = buffer[x * height + y];
        } else {
            for (std::size_t y = 0; y < height; ++y)
                std::memcpy(top + y * width, buffer + 8 * y, 8);
        }
        if (keep_mask && info.transparent && transparent >= 0) {
            if (picture.drawn.empty())
                picture.drawn.assign(width * height, 1);
            for (std::size_t y = 0; y < height; ++y)
                for (std::size_t x = 0; x < 8; ++x)
                    picture.drawn[y * width + 8 * s + x] = top[y * width + x] != transparent;
        }
    }
    return {};
}

outcome<room_images> decode_room_images(const unsigned char *data, std::size_t size, std::size_t room, int number)
{
    outcome<room_images> result;
    const room_context where{number, "room " + std::to_string(number)};
    try {
        result.error = decode_room(data, size, room, where, result.value);
    } catch (const std::bad_alloc &) {
        result.error = where.where + ": Not enough memory";
    }
    if (!result.ok()) {
        const bool had_pictures = result.value.has_pictures;
        result.value = room_images{};
        result.value.has_pictures = had_pictures;
    }
    return result;
}

std::vector<int> loff_room_numbers(const unsigned char *data, std::size_t size, const lec_index &index)
{
    constexpr std::size_t count_at = 16, entry_size = 5;
    std::vector<int> numbers(index.rooms.size(), -1);
    if (!data || size <= count_at || !tag_is(data + 8, "LOFF"))
        return numbers;
    std::size_t entries = data[count_at];
    entries = std::min(entries, (size - count_at - 1) / entry_size);
    const unsigned char *const table = data + count_at + 1;
    for (std::size_t r = 0; r < numbers.size(); ++r) {
        for (std::size_t e = 0; e < entries; ++e)
            if (le32(table + e * entry_size + 1) == index.rooms[r].room_start) {
                numbers[r] = table[e * entry_size];
                break;
            }
        if (numbers[r] < 0 && r < entries)
            numbers[r] = table[r * entry_size];
    }
    return numbers;
}
