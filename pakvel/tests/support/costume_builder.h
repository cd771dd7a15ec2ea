// Builds costume and palette blocks byte by byte for tests, the demo file and
// the end-to-end fixtures. Offsets handed in and out are byte offsets from the
// start of the block; the builder stores them relative to the layout's base.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace costume_fixture {

struct color {
    std::uint8_t r = 0, g = 0, b = 0;
};

// A palette's colours as the R, G, B bytes of a palette block's body.
inline std::vector<std::uint8_t> palette_bytes(const std::vector<color> &p)
{
    std::vector<std::uint8_t> out;
    for (const color &c : p) {
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
    return out;
}

// A 776-byte palette block ("CLUT" or "APAL") with all 256 entries given by f(i).
template <typename F>
std::vector<std::uint8_t> palette_block(const char *tag, F f)
{
    std::vector<std::uint8_t> out = {
        std::uint8_t(tag[0]), std::uint8_t(tag[1]), std::uint8_t(tag[2]), std::uint8_t(tag[3]), 0, 0, 0x03, 0x08};
    for (int i = 0; i < 256; ++i) {
        color c = f(i);
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
    return out;
}

// One run of `length` pixels of costume colour `color`, as the shortest code.
// Lengths 1..15 (16 colours) or 1..7 (32 colours) fit in the code byte; longer
// runs take the second byte and are split at 255.
inline void append_run(std::vector<std::uint8_t> &rle, int color, int length, bool colors32)
{
    const int shift = colors32 ? 3 : 4;
    const int inline_max = colors32 ? 7 : 15;
    while (length > 0) {
        if (length <= inline_max) {
            rle.push_back(std::uint8_t((color << shift) | length));
            return;
        }
        const int part = length > 255 ? 255 : length;
        rle.push_back(std::uint8_t(color << shift));
        rle.push_back(std::uint8_t(part));
        length -= part;
    }
}

// Run-length data for a picture given column-major as costume colours
// (pixel k of `pixels` lies in column k / height, row k % height).
inline std::vector<std::uint8_t> encode_columns(const std::vector<int> &pixels, bool colors32)
{
    std::vector<std::uint8_t> rle;
    std::size_t k = 0;
    while (k < pixels.size()) {
        std::size_t end = k;
        while (end < pixels.size() && pixels[end] == pixels[k])
            ++end;
        append_run(rle, pixels[k], int(end - k), colors32);
        k = end;
    }
    return rle;
}

// Run-length data that paints `pixels` pixels of one colour in the longest runs.
inline std::vector<std::uint8_t> one_colour(int color, std::size_t pixels, bool colors32)
{
    std::vector<std::uint8_t> rle;
    for (std::size_t left = pixels; left > 0;) {
        const int part = left > 255 ? 255 : int(left);
        append_run(rle, color, part, colors32);
        left -= std::size_t(part);
    }
    return rle;
}

// Image lists for layout_tables: tables 0 to 14 with all 256 slots, the slots
// naming the given pictures in turn.
inline std::vector<std::vector<std::size_t>> every_slot_naming(const std::vector<std::size_t> &pictures)
{
    std::vector<std::vector<std::size_t>> lists(15);
    std::size_t next = 0;
    for (auto &list : lists)
        for (int slot = 0; slot < 256; ++slot)
            list.push_back(pictures[next++ % pictures.size()]);
    return lists;
}

// One limb of an animation record: its window of the command array,
// [start, start + length], looping or played once; or switched off.
struct limb_start {
    int limb = 0;
    std::uint16_t start = 0xFFFF;   // 0xFFFF: the limb is switched off
    int length = 0;   // the last command's index relative to start (0-127)
    bool once = false;
};

class costume_builder {
public:
    // dott: the layout with "CO" at bytes 12-13; colors32: bit 0 of the format byte
    // (bit 7 set: west records are not mirrored). `records`: entries of the
    // animation record table, all undefined until add_record.
    costume_builder(bool dott, bool colors32, std::uint8_t format_bits = 0x58, int records = 1)
        : dott_(dott), colors32_(colors32)
    {
        if (records < 1 || records > 256)
            throw std::logic_error("a record table has 1 to 256 entries");
        for (char b : {'C', 'O', 'S', 'T', '\0', '\0', '\0', '\0'})
            bytes_.push_back(std::uint8_t(b));
        if (dott_)
            for (char b : {'\0', '\0', '\0', '\0', 'C', 'O'})
                bytes_.push_back(std::uint8_t(b));
        bytes_.push_back(std::uint8_t(records - 1));   // the highest record number
        bytes_.push_back(std::uint8_t((format_bits & 0xFE) | (colors32 ? 1 : 0)));
        for (int m = 0; m < color_count(); ++m)
            bytes_.push_back(std::uint8_t(m));   // identity colour map by default
        bytes_.push_back(0);   // the command array's offset
        bytes_.push_back(0);
        table_list_ = bytes_.size();
        bytes_.resize(bytes_.size() + 32, 0);
        record_table_ = bytes_.size();
        bytes_.resize(bytes_.size() + 2 * std::size_t(records), 0);
    }

    int color_count() const { return colors32_ ? 32 : 16; }
    bool colors32() const { return colors32_; }
    int base() const { return dott_ ? 8 : 2; }
    std::size_t header_pos() const { return dott_ ? 14 : 8; }
    std::size_t table_list_pos() const { return table_list_; }
    std::size_t size() const { return bytes_.size(); }

    void set_color_map(const std::vector<std::uint8_t> &map)
    {
        for (std::size_t m = 0; m < map.size() && int(m) < color_count(); ++m)
            bytes_[header_pos() + 2 + m] = map[m];
    }

    // The value stored for a byte offset (what the decoder turns back into it).
    std::uint16_t stored(std::size_t byte_offset) const
    {
        return std::uint16_t((byte_offset - std::size_t(base())) & 0xFFFF);
    }

    void put16(std::size_t pos, std::uint16_t v)
    {
        if (pos + 2 > bytes_.size())
            bytes_.resize(pos + 2, 0);
        bytes_[pos] = std::uint8_t(v & 0xFF);
        bytes_[pos + 1] = std::uint8_t(v >> 8);
    }

    // Table j's stored offset, raw.
    void set_table_stored(int j, std::uint16_t v) { put16(table_list_ + 2 * std::size_t(j), v); }
    // Table j's list at this byte offset of the block.
    void set_table_offset(int j, std::size_t byte_offset) { set_table_stored(j, stored(byte_offset)); }

    std::size_t append(const std::vector<std::uint8_t> &data)
    {
        std::size_t at = bytes_.size();
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return at;
    }

    // An image header followed by its run-length data; returns its byte offset.
    std::size_t add_image(std::uint16_t w, std::uint16_t h, std::int16_t x, std::int16_t y,
                          const std::vector<std::uint8_t> &rle, std::int16_t move_x = 0, std::int16_t move_y = 0)
    {
        std::size_t at = bytes_.size();
        put16(at, w);
        put16(at + 2, h);
        put16(at + 4, std::uint16_t(x));
        put16(at + 6, std::uint16_t(y));
        put16(at + 8, std::uint16_t(move_x));
        put16(at + 10, std::uint16_t(move_y));
        append(rle);
        return at;
    }

    // The command array, appended here; returns its byte offset.
    std::size_t set_commands(const std::vector<std::uint8_t> &commands)
    {
        const std::size_t at = append(commands);
        put16(header_pos() + 2 + std::size_t(color_count()), stored(at));
        return at;
    }

    // Record r's entry in the record table, raw.
    void set_record_stored(int r, std::uint16_t v) { put16(record_table_ + 2 * std::size_t(r), v); }
    std::size_t record_table_pos() const { return record_table_; }

    // Record r, appended here: its limb mask (bit 15 = limb 0), then each
    // named limb in rising order. Returns its byte offset.
    std::size_t add_record(int r, std::vector<limb_start> limbs)
    {
        std::uint16_t mask = 0;
        for (const limb_start &l : limbs)
            mask = std::uint16_t(mask | (0x8000u >> l.limb));
        std::vector<std::uint8_t> bytes = {std::uint8_t(mask), std::uint8_t(mask >> 8)};
        for (int limb = 0; limb < 16; ++limb)
            for (const limb_start &l : limbs)
                if (l.limb == limb) {
                    bytes.push_back(std::uint8_t(l.start));
                    bytes.push_back(std::uint8_t(l.start >> 8));
                    if (l.start != 0xFFFF)
                        bytes.push_back(std::uint8_t((l.length & 0x7F) | (l.once ? 0x80 : 0)));
                }
        const std::size_t at = append(bytes);
        set_record_stored(r, stored(at));
        return at;
    }

    // Image headers back to back, then `tail`: the run data of each picture
    // is the headers after it and then the tail they all share, so a costume
    // can name thousands of distinct pictures, each as large as the tail
    // allows, within the first 64 KB. Returns the pictures' byte offsets.
    struct picture_size {
        std::uint16_t width, height;
    };
    std::vector<std::size_t> add_overlapping_images(const std::vector<picture_size> &sizes,
                                                    const std::vector<std::uint8_t> &tail)
    {
        std::vector<std::size_t> at;
        for (const picture_size &p : sizes)
            at.push_back(add_image(p.width, p.height, 0, 0, {}));
        append(tail);
        return at;
    }

    // Writes the image lists of tables 0.. one after another, each slot the
    // byte offset of an image or 0 for an empty slot, and points T0..T15 at
    // them so that table j counts exactly tables[j].size() slots. Tables past
    // the list (and table 15) get no slots.
    void layout_tables(const std::vector<std::vector<std::size_t>> &lists)
    {
        if (lists.size() > 15)
            throw std::logic_error("table 15 never holds images");
        std::size_t pos = bytes_.size();
        for (int j = 0; j < 16; ++j) {
            set_table_offset(j, pos);
            if (std::size_t(j) < lists.size()) {
                for (std::size_t slot : lists[j]) {
                    put16(pos, slot == 0 ? 0 : stored(slot));
                    pos += 2;
                }
            }
        }
    }

    // The image lists of tables 0.. laid out now with every slot empty, for
    // pictures added afterwards: when their data is long, lists written after
    // it would lie past the 64 KB that offsets reach. Fill slots with set_slot.
    void reserve_tables(const std::vector<int> &slot_counts)
    {
        std::vector<std::vector<std::size_t>> empty;
        for (int n : slot_counts)
            empty.emplace_back(std::size_t(n), 0);
        reserved_lists_ = bytes_.size();
        reserved_counts_ = slot_counts;
        layout_tables(empty);
    }

    void set_slot(int table, int slot, std::size_t byte_offset)
    {
        if (table < 0 || std::size_t(table) >= reserved_counts_.size() || slot < 0 ||
            slot >= reserved_counts_[std::size_t(table)])
            throw std::logic_error("no such reserved slot");
        std::size_t pos = reserved_lists_;
        for (int j = 0; j < table; ++j)
            pos += 2 * std::size_t(reserved_counts_[std::size_t(j)]);
        put16(pos + 2 * std::size_t(slot), stored(byte_offset));
    }

    // The finished block with its big-endian size in bytes 4-7.
    std::vector<std::uint8_t> finish() const
    {
        std::vector<std::uint8_t> out = bytes_;
        const std::uint32_t n = std::uint32_t(out.size());
        out[4] = std::uint8_t(n >> 24);
        out[5] = std::uint8_t(n >> 16);
        out[6] = std::uint8_t(n >> 8);
        out[7] = std::uint8_t(n);
        return out;
    }

    // The finished block without its 8-byte header, as lec::cost() wants it.
    std::vector<std::uint8_t> payload() const
    {
        const auto block = finish();
        return std::vector<std::uint8_t>(block.begin() + 8, block.end());
    }

private:
    bool dott_;
    bool colors32_;
    std::vector<std::uint8_t> bytes_;
    std::size_t table_list_ = 0;
    std::size_t record_table_ = 0;
    std::size_t reserved_lists_ = 0;
    std::vector<int> reserved_counts_;
};

}   // namespace costume_fixture
