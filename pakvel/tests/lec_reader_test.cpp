// The LEC reader on files built by the tests: the walk's results, every
// refusal with its message, and damaged files that must neither crash nor
// read outside the buffer.
#include "lec_builder.h"
#include "pakvel.h"
#include "ripper_steps.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace lec;

namespace {

lec_buffer copy_to_buffer(const bytes &stored)
{
    lec_buffer buffer(static_cast<unsigned char *>(std::malloc(stored.size() ? stored.size() : 1)));
    std::memcpy(buffer.get(), stored.data(), stored.size());
    return buffer;
}

const char not_lec[] = "This is not a valid LEC file\n";
const char bad_loff[] = "The file has an invalid LOFF block\n";
const char bad_lflf[] = "The file has an invalid LFLF block\n";
const char bad_room[] = "The file has an invalid ROOM block\n";
const char bad_pals[] = "The file has an invalid PALS block\n";
const char too_many[] = "The file has more than 1024 costumes\n";

class LecReader : public ::testing::Test, protected costume_fixture::ripper_steps {
protected:
    std::unique_ptr<ripper_state> ripper_owner = std::make_unique<ripper_state>();
    ripper_state &ripper = *ripper_owner;

    void TearDown() override { free_file_buffer(ripper); }

    // Writes the bytes as they are (code them first) and reads them back.
    bool load(const bytes &stored)
    {
        const std::string path = dir.file("test.lec");
        write_file(path, stored);
        return load_lec_file(ripper, path.c_str());
    }

    std::string tag_at(std::size_t pos) const
    {
        EXPECT_LE(pos + 4, ripper.file_buffer_size);
        return std::string(reinterpret_cast<const char *>(ripper.file_buffer.get() + pos), 4);
    }

    // The payload text that identifies a test costume: cost(raw("c1")).
    std::string costume_name(int index) const
    {
        const std::size_t pos = ripper.costume_list[index].costume;
        EXPECT_EQ(tag_at(pos), "COST");
        return std::string(reinterpret_cast<const char *>(ripper.file_buffer.get() + pos + 8), 2);
    }

    void expect_refused(const std::string &message)
    {
        ASSERT_EQ(messages, std::vector<std::string>{message});
        EXPECT_EQ(ripper.costume_count, 0);
        EXPECT_EQ(ripper.file_buffer, nullptr);
        for (const costume_entry &e : ripper.costume_list) {
            EXPECT_EQ(e.costume, no_block);
            EXPECT_EQ(e.palette, no_block);
        }
    }

    temp_dir dir;
};

bytes named_cost(const char *name)
{
    return cost(raw(name));
}

std::vector<bytes> many_costumes(int n)
{
    return std::vector<bytes>(std::size_t(n), cost(raw("cc")));
}

}   // namespace

TEST_F(LecReader, RoomCountZeroGivesAnEmptyList)
{
    ASSERT_TRUE(load(xor_coded(lec_file({}))));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ripper.costume_count, 0);
    EXPECT_EQ(ripper.costume_list[0].costume, no_block);
}

TEST_F(LecReader, BufferHoldsTheDecodedFile)
{
    const bytes plain = lec_file({lflf(room({clut()}), {named_cost("c0")})});
    ASSERT_TRUE(load(xor_coded(plain)));
    ASSERT_EQ(ripper.file_buffer_size, plain.size());
    EXPECT_EQ(0, std::memcmp(ripper.file_buffer.get(), plain.data(), plain.size()));
}

// Some tools write the file without the XOR coding; its first tag says so.
TEST_F(LecReader, PlainFileIsReadAsItStands)
{
    const bytes plain = lec_file({lflf(room({clut()}), {named_cost("c0")}), lflf(room(), {named_cost("c1")})});
    ASSERT_TRUE(load(plain));
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(ripper.file_buffer_size, plain.size());
    EXPECT_EQ(0, std::memcmp(ripper.file_buffer.get(), plain.data(), plain.size()));
    ASSERT_EQ(ripper.costume_count, 2);
    EXPECT_EQ(costume_name(1), "c1");

    const outcome<lec_data> coded = parse_lec(copy_to_buffer(xor_coded(plain)), plain.size());
    const outcome<lec_data> as_is = parse_lec(copy_to_buffer(plain), plain.size());
    ASSERT_TRUE(coded.ok() && as_is.ok());
    EXPECT_TRUE(coded.value.xor_coded);
    EXPECT_FALSE(as_is.value.xor_coded);
    EXPECT_EQ(0, std::memcmp(coded.value.data.get(), as_is.value.data.get(), plain.size()));
}

TEST_F(LecReader, CostumesAreNumberedAcrossRoomsInFileOrder)
{
    const bytes plain = lec_file({
        lflf(room({clut({}, 1)}), {named_cost("a0"), block("SOUN", raw("noise")), named_cost("a1")}),
        lflf(room(), {named_cost("b0")}),
        lflf(room({block("RMHD", raw("hd")), clut({}, 3)}), {block("SCRP"), named_cost("c0"), named_cost("c1")}),
    });
    ASSERT_TRUE(load(xor_coded(plain)));
    ASSERT_EQ(ripper.costume_count, 5);
    const char *names[] = {"a0", "a1", "b0", "c0", "c1"};
    const int green[] = {1, 1, -1, 3, 3};   // -1: no palette
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(costume_name(i), names[i]);
        if (green[i] < 0) {
            EXPECT_EQ(ripper.costume_list[i].palette, no_block);
        } else {
            ASSERT_NE(ripper.costume_list[i].palette, no_block);
            EXPECT_EQ(tag_at(ripper.costume_list[i].palette), "CLUT");
            EXPECT_EQ(ripper.file_buffer[ripper.costume_list[i].palette + 9], green[i]);
        }
    }
    EXPECT_EQ(ripper.costume_list[5].costume, no_block);

    EXPECT_EQ(ripper.room_records[0].lflf_start, 17u + 3 * 5);
    EXPECT_EQ(tag_at(ripper.room_records[1].lflf_start), "LFLF");
    EXPECT_EQ(tag_at(ripper.room_records[2].room_start), "ROOM");
    EXPECT_EQ(ripper.room_records[2].room_start, ripper.room_records[2].lflf_start + 8);
    EXPECT_EQ(ripper.room_records[1].lflf_start, ripper.room_records[0].lflf_start + ripper.room_records[0].lflf_size);
}

// The first palette block in the ROOM wins; a PALS counts only when its inner
// block is an APAL. Palettes are told apart by the green of colour 0.
TEST_F(LecReader, PaletteSearch)
{
    struct Case {
        const char *name;
        bytes room_block;
        const char *tag;   // nullptr: no palette
        int green;
    };
    const Case cases[] = {
        {"no palette block", room({block("RMHD", raw("header")), block("BOXD")}), nullptr, 0},
        {"empty room", room(), nullptr, 0},
        {"CLUT", room({block("RMHD"), clut({}, 7)}), "CLUT", 7},
        {"APAL through PALS", room({pals(apal({}, 8))}), "APAL", 8},
        {"CLUT before PALS", room({clut({}, 1), pals(apal({}, 2))}), "CLUT", 1},
        {"PALS before CLUT", room({pals(apal({}, 2)), clut({}, 1)}), "APAL", 2},
        {"PALS without APAL, then CLUT", room({pals(block("XPAL", raw("x"))), clut({}, 5)}), "CLUT", 5},
        {"PALS without APAL, then PALS", room({pals(block("XPAL")), pals(apal({}, 6))}), "APAL", 6},
        {"PALS without APAL only", room({pals(block("XPAL"))}), nullptr, 0},
        {"two CLUTs", room({clut({}, 3), clut({}, 4)}), "CLUT", 3},
        {"CLUT nested deeper", room({block("WRAP", {clut({}, 9)})}), nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        ASSERT_TRUE(load(xor_coded(lec_file({lflf(c.room_block, {named_cost("k0")})}))));
        EXPECT_TRUE(messages.empty());
        ASSERT_EQ(ripper.costume_count, 1);
        const std::size_t palette = ripper.costume_list[0].palette;
        if (!c.tag) {
            EXPECT_EQ(palette, no_block);
            continue;
        }
        ASSERT_NE(palette, no_block);
        EXPECT_EQ(tag_at(palette), c.tag);
        EXPECT_EQ(ripper.file_buffer[palette + 9], c.green);
    }
}

TEST_F(LecReader, OnlyDirectChildrenOfTheRoomFolderAreCostumes)
{
    const bytes plain = lec_file({lflf(room(), {block("OBIM", {named_cost("no")}), named_cost("ok")})});
    ASSERT_TRUE(load(xor_coded(plain)));
    ASSERT_EQ(ripper.costume_count, 1);
    EXPECT_EQ(costume_name(0), "ok");
}

TEST_F(LecReader, CostumesInsideTheRoomBlockAreNotListed)
{
    ASSERT_TRUE(load(xor_coded(lec_file({lflf(room({named_cost("no")}), {named_cost("ok")})}))));
    ASSERT_EQ(ripper.costume_count, 1);
    EXPECT_EQ(costume_name(0), "ok");
}

// Header sizes and room positions are not used; bytes after the last room's
// folder are not looked at.
TEST_F(LecReader, IgnoredFieldsDoNotChangeTheResult)
{
    bytes plain = cat({lec_header(2, 0xdeadbeef, 3), lflf(room({clut()}), {named_cost("x0")}),
                       lflf(room(), {named_cost("x1")}), raw("trailing junk, no block")});
    // garbage room numbers and positions
    for (std::size_t i = 17; i < 17 + 2 * 5; ++i)
        plain[i] = 0xEE;
    ASSERT_TRUE(load(xor_coded(plain)));
    ASSERT_EQ(ripper.costume_count, 2);
    EXPECT_EQ(costume_name(0), "x0");
    EXPECT_EQ(costume_name(1), "x1");
}

TEST_F(LecReader, ExactlyFullCostumeListIsAccepted)
{
    ASSERT_TRUE(load(xor_coded(lec_file({lflf(room(), many_costumes(1000)), lflf(room(), many_costumes(24))}))));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ripper.costume_count, 1024);
    EXPECT_EQ(tag_at(ripper.costume_list[1023].costume), "COST");
}

TEST_F(LecReader, DamagedFilesAreRefusedWithTheirMessage)
{
    const bytes good_room = room({clut()});
    // A ROOM block alone, to put behind hand-made LFLF headers.
    const bytes bare_room = room();
    struct Case {
        const char *name;
        bytes stored;   // exactly as written to disk
        const char *message;
    };
    auto coded_one_room = [](const bytes &lflf_block) { return xor_coded(cat({lec_header(1), lflf_block})); };
    auto cut = [](bytes b, std::size_t keep) {
        b.resize(keep);
        return b;
    };

    const std::vector<Case> cases = {
        // the outer blocks
        {"plain file with a damaged folder", lec_file({block("LFLX", {good_room})}), bad_lflf},
        {"empty file", {}, not_lec},
        {"shorter than a tag", xor_coded(raw("LEC")), not_lec},
        {"first tag wrong", xor_coded(cat({raw("LECX"), be32(0), raw("LOFF"), be32(0), {0}})), not_lec},
        {"second tag wrong", xor_coded(cat({raw("LECF"), be32(0), raw("LOFX"), be32(0), {0}})), bad_loff},
        {"ends inside the second tag", xor_coded(raw(std::string("LECF\0\0\0\0LO", 10))), bad_loff},
        {"ends before the room count", xor_coded(cut(lec_header(0), 16)), bad_loff},
        {"room table cut short", xor_coded(cut(lec_header(3), 17 + 3 * 5 - 1)), bad_loff},
        // the rooms' folders
        {"no folder after the room table", xor_coded(lec_header(1)), bad_lflf},
        {"folder header cut", xor_coded(cat({lec_header(1), raw("LFLF")})), bad_lflf},
        {"folder tag wrong", coded_one_room(block("LFLX", {good_room})), bad_lflf},
        {"folder size 0", coded_one_room(block_sized("LFLF", 0, good_room)), bad_lflf},
        {"folder size 7", coded_one_room(block_sized("LFLF", 7, good_room)), bad_lflf},
        {"folder past the end of the file",
         coded_one_room(block_sized("LFLF", std::uint32_t(8 + good_room.size() + 1), good_room)), bad_lflf},
        {"folder size 0xFFFFFFFF", coded_one_room(block_sized("LFLF", 0xFFFFFFFFu, good_room)), bad_lflf},
        {"second room broken after costumes in the first",
         xor_coded(lec_file({lflf(good_room, {cost(), cost()}), block("LFLX", {good_room})})), bad_lflf},
        {"two rooms announced, one present", xor_coded(cat({lec_header(2), lflf(good_room, {cost()})})), bad_lflf},
        // the ROOM block
        {"first block of the folder not ROOM", coded_one_room(block("LFLF", {block("RMIM"), good_room})), bad_room},
        {"folder without any block", coded_one_room(block("LFLF")), bad_room},
        {"folder too small for the ROOM header",
         xor_coded(cat({lec_header(1), block_sized("LFLF", 12, raw("ROOM")), be32(8)})), bad_room},
        {"ROOM size 0", coded_one_room(block("LFLF", {block_sized("ROOM", 0)})), bad_room},
        {"ROOM past the end of its folder",
         xor_coded(cat({lec_header(1), block("LFLF", {block_sized("ROOM", 64)}), bytes(80, 0)})), bad_room},
        {"ROOM block of size 0 inside", coded_one_room(lflf(room({block_sized("RMHD", 0, raw("abcd"))}))), bad_room},
        {"ROOM block of size 4 inside", coded_one_room(lflf(room({block_sized("RMHD", 4, raw("abcd"))}))), bad_room},
        {"ROOM block past the ROOM's end",
         coded_one_room(lflf(room({block_sized("RMHD", 64, raw("abcd"))}), {cost(bytes(100, 0))})), bad_room},
        {"ROOM block header cut", coded_one_room(lflf(room({raw("RMHD")}))), bad_room},
        // the palette inside PALS
        {"PALS too small for its inner size", coded_one_room(lflf(room({block("PALS", raw("WRAPxxxx"))}))), bad_pals},
        {"PALS inner size that wraps a 32-bit sum",
         coded_one_room(lflf(room({block("PALS", {block("WRAP", {block_sized("OFFS", 0xFFFFFFF8u), apal()})})}))),
         bad_pals},
        {"PALS inner offset outside the PALS",
         coded_one_room(lflf(room({block("PALS", {block("WRAP", {block_sized("OFFS", 0x1000), apal()})})}),
                             {cost(bytes(0x2000, 0))})),
         bad_pals},
        {"PALS inner header cut by the PALS end",
         coded_one_room(lflf(room({block("PALS", {block("WRAP", {block_sized("OFFS", 12), raw("APAL")})})}))),
         bad_pals},
        {"APAL longer than its PALS",
         coded_one_room(lflf(room({pals(block_sized("APAL", 5000, bytes(768, 0)))}), {cost(bytes(5000, 0))})),
         bad_pals},
        // the folder's blocks after the ROOM
        {"costume block size 0", coded_one_room(lflf(good_room, {block_sized("COST", 0, raw("abcd"))})), bad_lflf},
        {"costume block size 7", coded_one_room(lflf(good_room, {block_sized("COST", 7, raw("abcd"))})), bad_lflf},
        {"costume block past the folder's end",
         xor_coded(cat({lec_header(1), lflf(good_room, {block_sized("COST", 100, raw("x"))}), bytes(200, 0)})),
         bad_lflf},
        {"folder tail shorter than a block header", coded_one_room(lflf(good_room, {cost(), raw("abc")})), bad_lflf},
        // more costumes than the list holds
        {"1025 costumes in one room", coded_one_room(lflf(bare_room, many_costumes(1025))), too_many},
        {"1025 costumes across rooms",
         xor_coded(lec_file({lflf(bare_room, many_costumes(1000)), lflf(bare_room, many_costumes(25))})), too_many},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        EXPECT_FALSE(load(c.stored));
        expect_refused(c.message);
    }
}

TEST_F(LecReader, FileThatCannotBeOpened)
{
    EXPECT_FALSE(load_lec_file(ripper, dir.file("no such file.lec").c_str()));
    expect_refused("Cannot open LEC file\n");
}

// A directory opens but delivers no bytes: the short read is refused rather
// than walking bytes that were never read.
TEST_F(LecReader, FileThatCannotBeRead)
{
    const std::string sub = dir.file("a directory");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    EXPECT_FALSE(load_lec_file(ripper, sub.c_str()));
    expect_refused("Cannot read LEC file\n");
}

// Files past the size limit are refused by name before any byte is read or
// any memory taken; a sparse file stands in for a real one.
TEST_F(LecReader, FilePastTheSizeLimit)
{
    const std::string path = dir.file("huge.lec");
    write_file(path, xor_coded(lec_file({})));
    if (truncate(path.c_str(), off_t(max_lec_file_bytes) + 1) != 0)
        GTEST_SKIP() << "the file system holds no sparse file of 1 GiB";
    EXPECT_FALSE(load_lec_file(ripper, path.c_str()));
    expect_refused(path + " is too large for a LEC file: 1024 MB, at most 1024 MB are read\n");
}

// Damaged variants of a good file: every result is either a list whose blocks
// lie inside the buffer or one of the reader's messages.
TEST_F(LecReader, MutatedFilesGiveAListInsideTheBufferOrAMessage)
{
    const bytes plain = lec_file({
        lflf(room({block("RMHD", raw("hd")), pals(apal()), clut()}), {cost(), block("SOUN"), cost()}),
        lflf(room({pals(block("XPAL")), clut()}), {block("OBIM", {cost()}), cost()}),
        lflf(room(), {cost()}),
    });
    const std::set<std::string> known = {not_lec, bad_loff, bad_lflf, bad_room, bad_pals};
    std::mt19937 rng(20240611);
    for (int round = 0; round < 3000; ++round) {
        bytes damaged = plain;
        const int changes = 1 + int(rng() % 4);
        for (int i = 0; i < changes; ++i) {
            const std::size_t at = rng() % damaged.size();
            switch (rng() % 3) {
            case 0: damaged[at] = std::uint8_t(rng()); break;
            case 1: damaged[at] ^= std::uint8_t(1u << (rng() % 8)); break;
            default: damaged.resize(at); break;
            }
            if (damaged.empty())
                break;
        }
        bytes stored = xor_coded(damaged);
        auto *copy = static_cast<unsigned char *>(std::malloc(stored.size() + 1));
        ASSERT_NE(copy, nullptr);
        if (!stored.empty())
            std::memcpy(copy, stored.data(), stored.size());
        messages.clear();
        SCOPED_TRACE(round);
        if (parse_lec_buffer(ripper, lec_buffer(copy), stored.size())) {
            ASSERT_TRUE(messages.empty());
            for (int i = 0; i < ripper.costume_count; ++i) {
                const std::size_t pos = ripper.costume_list[i].costume;
                ASSERT_LE(pos + 8, ripper.file_buffer_size);
                ASSERT_EQ(tag_at(pos), "COST");
                const std::size_t pal = ripper.costume_list[i].palette;
                if (pal != no_block) {
                    ASSERT_LE(pal + 8, ripper.file_buffer_size);
                    const std::string tag = tag_at(pal);
                    ASSERT_TRUE(tag == "CLUT" || tag == "APAL") << tag;
                }
            }
        } else {
            ASSERT_EQ(messages.size(), 1u);
            ASSERT_TRUE(known.count(messages[0])) << messages[0];
            ASSERT_EQ(ripper.file_buffer, nullptr);
            ASSERT_EQ(ripper.costume_count, 0);
        }
        free_file_buffer(ripper);
    }
}

TEST(XorDecode, EveryByteAtEveryAlignment)
{
    for (std::size_t size : {0u, 1u, 7u, 8u, 9u, 31u, 64u, 67u}) {
        for (std::size_t offset = 0; offset < 8; ++offset) {
            std::vector<unsigned char> data(offset + size + 8, 0xAA);
            for (std::size_t i = 0; i < size; ++i)
                data[offset + i] = std::uint8_t(i * 37);
            xor_decode(data.data() + offset, size);
            for (std::size_t i = 0; i < data.size(); ++i) {
                const bool inside = i >= offset && i < offset + size;
                const std::uint8_t want = inside ? std::uint8_t(((i - offset) * 37) ^ 0x69) : 0xAA;
                ASSERT_EQ(data[i], want) << "size " << size << " offset " << offset << " byte " << i;
            }
        }
    }
}
