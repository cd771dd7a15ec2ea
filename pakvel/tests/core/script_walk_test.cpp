// The script walk on scripts assembled here, both versions: every opcode
// family that carries a text or a jump, every escape code, and the scripts
// it must refuse with the byte and the opcode named.
#include "script_walk.h"

#include "script_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

// ---- texts and escapes ----

struct text_case {
    const char *name;
    std::string_view stored;   // the bytes from the text's start, past its end
    std::size_t end;   // where its 00 is; stored.size() when none
};

// Escape operands holding 00 bytes must not end the text.
const text_case text_cases[] = {
    {"plain", "Hello\0tail"sv, 5},
    {"empty", "\0"sv, 0},
    {"newline keep wait, and code 8",
     "a\xFF\x01"
     "b\xFF\x02\xFF\x03\xFF\x08"
     "c\0"sv,
     11},
    {"int with a 00 operand",
     "\xFF\x04\x00\x00"
     "x\0"sv,
     5},
    {"verb name string", "\xFF\x05\x10\x00\xFF\x06\x00\x01\xFF\x07\x00\x00\0"sv, 12},
    {"anim colour charset unknown", "\xFF\x09\x00\x00\xFF\x0C\x00\x00\xFF\x0E\x01\x00\xFF\x0D\x00\x00\0"sv, 16},
    {"voice reference with 00 bytes", "\xFF\x0A\x00\x00\xFF\x0A\x01\x00\xFF\x0A\x00\x00\xFF\x0A\x00\x00Hi\0"sv, 18},
    {"FF at the very end", "ab\xFF"sv, 3},
    {"operand cut short", "ab\xFF\x04\x00"sv, 5},
    {"no 00 at all", "abc"sv, 3},
};

TEST(ScriptText, EndsAtTheFirst00OutsideAnEscape)
{
    for (const script_version version : {script_version::v5, script_version::v6})
        for (const text_case &c : text_cases) {
            const auto *p = reinterpret_cast<const unsigned char *>(c.stored.data());
            EXPECT_EQ(text_end(p, c.stored.size(), version), c.end) << c.name;
        }
}

TEST(ScriptText, EscapeLengths)
{
    struct escape_case {
        std::string_view bytes;
        std::size_t length;
    };
    const escape_case cases[] = {
        {"\xFF\x01"sv, 2},
        {"\xFF\x02"sv, 2},
        {"\xFF\x03"sv, 2},
        {"\xFF\x08"sv, 2},
        {"\xFF\x04\x00\x00"sv, 4},
        {"\xFF\x05\x01\x00"sv, 4},
        {"\xFF\x06\x01\x00"sv, 4},
        {"\xFF\x07\x01\x00"sv, 4},
        {"\xFF\x09\x01\x00"sv, 4},
        {"\xFF\x0C\x01\x00"sv, 4},
        {"\xFF\x0E\x01\x00"sv, 4},
        {"\xFF\x0A\x01\x02\xFF\x0A\x03\x04\xFF\x0A\x05\x06\xFF\x0A\x07\x08"sv, 16},
        // Not four groups: each group is an escape of its own.
        {"\xFF\x0A\x01\x02\xFF\x0A\x03\x04\x41\x42"sv, 4},
        {"\xFF\x0A\x01\x02\xFF\x0A\x03\x04\xFF\x0A\x05\x06\xFF\x0A\x07"sv, 4},
        {"\xFF"sv, 0},
        {"\xFF\x04\x00"sv, 0},
    };
    for (const escape_case &c : cases) {
        const auto *p = reinterpret_cast<const unsigned char *>(c.bytes.data());
        EXPECT_EQ(escape_length(p, c.bytes.size(), script_version::v5), c.length);
        EXPECT_EQ(escape_length(p, c.bytes.size(), script_version::v6), c.length);
    }
}

// ---- whole scripts ----

struct script_case {
    const char *name;
    script_version version;
    std::function<void(script_builder &)> build;
};

const std::string_view voice = "\xFF\x0A\x00\x00\xFF\x0A\x00\x00\xFF\x0A\x20\x00\xFF\x0A\x00\x00"sv;

const script_case script_cases[] = {
    // v6: stack pushes, the jumps, the override's jump.
    {"v6 pushes and jumps", script_version::v6,
     [](script_builder &s) {
         s.op(0x00).byte(5).op(0x01).word(0x1234).op(0x02).byte(7).op(0x03).word(0x4001);
         s.op(0x0E).op(0x5C).jump(-10).op(0x5D).jump(3).op(0x73).jump(0);
         s.op(0x95).op(0x73).jump(6).op(0x96).op(0x6C).op(0x65);
     }},
    {"v6 array and variable writes", script_version::v6,
     [](script_builder &s) {
         s.op(0x42).byte(1).op(0x43).word(0x4002).op(0x46).byte(2).op(0x47).word(3).op(0x4A).byte(4);
         s.op(0x4B).word(5).op(0x4E).byte(6).op(0x4F).word(7).op(0x52).byte(8).op(0x53).word(9);
         s.op(0x56).byte(1).op(0x57).word(2).op(0x5A).byte(3).op(0x5B).word(4).op(0x06).byte(5).op(0x07).word(6);
         s.op(0x0A).byte(7).op(0x0B).word(8).op(0xD4).word(9).op(0xE3).word(10).op(0xBC).byte(0xC7).word(11);
         s.op(0xC0).byte(0xCA).word(12).op(0xA4).byte(0xD0).word(13).op(0xA4).byte(0xD4).word(14);
     }},
    {"v6 print family", script_version::v6,
     [](script_builder &s) {
         for (unsigned op = 0xB4; op <= 0xB9; ++op) {
             s.op(op).byte(0xFE).op(op).byte(0x41).op(op).byte(0x42).op(op).byte(0x43).op(op).byte(0x45);
             s.op(op).byte(0x47).op(op).byte(0x48).op(op).byte(0x4A);
             s.op(op).byte(0x4B).text("Look behind you\xFF\x01"
                                      "a three-headed monkey!");
             s.op(op).byte(0xFF);
         }
     }},
    {"v6 talk, names, verbs, strings, trace", script_version::v6,
     [](script_builder &s) {
         s.op(0xBA).text("I'm selling these fine leather jackets.");
         s.op(0xBB).text(""sv);
         s.op(0x97).text("rubber chicken");
         s.op(0x9D).byte(0xC5).op(0x9D).byte(0x4C).op(0x9D).byte(0x58).text("Guybrush");
         s.op(0x9E).byte(0xC4).op(0x9E).byte(0x7D).text("Pick up").op(0x9E).byte(0xFF);
         s.op(0xA4).byte(0xCD).word(0x4003).text("\xFF\x04\x00\x00 pieces of eight"sv);
         s.op(0xC1).text("debug: room entered");
         s.op(0xBA).text(std::string(voice) + "Voice");
     }},
    {"v6 waits branch back", script_version::v6,
     [](script_builder &s) {
         s.op(0x00).byte(1).op(0xA9).byte(0xA8).jump(-5);
         s.op(0xA9).byte(0xA9).op(0xA9).byte(0xAA).op(0xA9).byte(0xAB);
         s.op(0x00).byte(1).op(0xA9).byte(0xE2).jump(-5).op(0x00).byte(1).op(0xA9).byte(0xE8).jump(-5);
     }},
    {"v6 sub-opcode families without texts", script_version::v6,
     [](script_builder &s) {
         s.op(0x6B).byte(0x91).op(0x9B).byte(0x64).op(0x9C).byte(0xAC).op(0xA5).byte(0x8D).op(0xAE).byte(0x9E);
         s.op(0xA7).op(0xBD).op(0xC4).op(0xED);
     }},

    // v5: print and printEgo with every sub-opcode, constants and variables.
    {"v5 print sub-opcodes", script_version::v5,
     [](script_builder &s) {
         s.op(0x14).byte(1).byte(0x00).word(10).word(20).byte(0x01).byte(4).byte(0x02).word(300);
         s.byte(0x03).word(1).word(2).byte(0x04).byte(0x06).byte(0x07).byte(0x08).word(1).word(2);
         s.byte(0x0F).text("How appropriate. You fight like a cow.");
         s.op(0x94).var(0x0005).byte(0x81).var(0x4010).byte(0xC0).var(1).var(0x2002, 7).byte(0xFF);
         s.op(0xD8).byte(0x0F).text("I'm Guybrush Threepwood\xFF\x03"
                                    "mighty pirate!");
         s.op(0xD8).byte(0x01).byte(2).byte(0x0F).text(std::string(voice) + "Arr");
     }},
    {"v5 names, verbs, strings, rooms", script_version::v5,
     [](script_builder &s) {
         s.op(0x54).word(100).text("banana");
         s.op(0xD4).var(0x2001, 3).text("\xFF\x06\x00\x00's banana"sv);
         s.op(0x7A).byte(3).byte(0x02).text("Open").byte(0x05).word(8).word(170).byte(0x03).byte(5);
         s.byte(0x06).byte(0x16).word(100).byte(2).byte(0xFF);
         s.op(0x27).byte(0x01).byte(5).text("Monkey Island");
         s.op(0x27).byte(0x02).byte(1).byte(2).op(0x27).byte(0x04).var(3).byte(1).byte(2);
         s.op(0x13).byte(1).byte(0x01).byte(3).byte(0x0D).text("Elaine").byte(0x11).byte(255).byte(255);
         s.byte(0xFF);
         s.op(0x33).byte(0x0D).byte(1).raw("savegame.1").op(0x33).byte(0x01).word(0).word(320);
         s.op(0x33).byte(0x0B).word(1).word(2).word(3).byte(0x01).byte(4).byte(5);
         s.op(0x33).byte(0x04).word(255).word(0).word(128).byte(0x01).byte(17);
         s.op(0x33).byte(0xE4).var(1).var(2).var(0x2003, 4).byte(0x81).var(5).op(0x33).byte(0x0E).byte(2).raw("s");
         s.op(0x33).byte(0x07).byte(1).byte(2).byte(0x01).byte(3).byte(4).byte(0x01).byte(5);
     }},
    {"v5 comparisons and jumps", script_version::v5,
     [](script_builder &s) {
         s.op(0x48).var(10).word(3).jump(5).op(0xC8).var(10).var(11).jump(-7);
         s.op(0x08).var(1).word(2).jump(0).op(0x38).var(1).word(2).jump(0).op(0x44).var(1).word(2).jump(0);
         s.op(0x78).var(1).word(2).jump(0).op(0x04).var(0x2003, 9).word(2).jump(0);
         s.op(0x28).var(4).jump(2).op(0xA8).var(4).jump(-2);
         s.op(0x1D).word(100).args({5, 6}).jump(4).op(0x1F).byte(1).byte(2).jump(-3);
         s.op(0x18).jump(-30);
     }},
    {"v5 override and its jump", script_version::v5,
     [](script_builder &s) {
         s.op(0x58).byte(1).op(0x18).jump(4).op(0x2E).byte(1).byte(0).byte(0).op(0x58).byte(0).op(0xA0);
     }},
    {"v5 lists, results, nested expression", script_version::v5,
     [](script_builder &s) {
         s.op(0x0A).byte(20).args({1, 2}).op(0x4A).byte(20).args({}).op(0x37).word(50).byte(2).args({3});
         s.op(0x42).byte(9).args({}).op(0x40).args({1}).op(0x5D).word(7).args({0x80});
         s.op(0x1A).var(5).word(12).op(0x9A).var(5).var(6).op(0x46).var(5).op(0xC6).var(5);
         s.op(0xAC).var(7).byte(0x01).word(3).byte(0x81).var(8).byte(0x02).byte(0x06);
         s.nested(0x43).var(0).word(2).byte(0xFF);
         s.op(0x26).var(9).byte(3).byte(1).byte(2).byte(3).op(0xA6).var(9).byte(2).word(1).word(2);
         s.op(0x19).byte(0xFE).op(0x19).byte(3).word(100).word(0).op(0x99).var(4).word(100).word(0);
     }},
    {"v5 sub-opcode instructions without texts", script_version::v5,
     [](script_builder &s) {
         s.op(0xAE).byte(0x01).byte(1).op(0xAE).byte(0x81).var(2).op(0xAE).byte(0x02);
         s.op(0x2C).byte(0x01).op(0x2C).byte(0x0A).byte(1).byte(2).op(0x2C).byte(0x0E).args({1, 2});
         s.op(0x0C).byte(0x01).byte(5).op(0x0C).byte(0x11).op(0x0C).byte(0x14).byte(1).word(2);
         s.op(0x05).word(100).byte(0x01).word(1).word(2).op(0x05).word(100).byte(0xFF);
         s.op(0x3F).word(0).word(0).byte(0x01).word(10).word(10).byte(4);
         s.op(0x30).byte(0x04).op(0xAB).byte(0x01).byte(1).byte(2).byte(3).op(0xCC).byte(1).byte(2).byte(3);
         s.byte(0).op(0x24).word(100).byte(3).word(1).word(2).op(0x70).byte(1).byte(2).byte(3);
         s.op(0x6B).word(42).op(0x2B).var(3).op(0x0D).byte(1).byte(2).byte(3).op(0x98).byte(2).op(0x80);
     }},
};

TEST(ScriptWalk, FindsEveryInstructionTextAndJump)
{
    for (const script_case &c : script_cases) {
        SCOPED_TRACE(c.name);
        script_builder s;
        c.build(s);
        const outcome<script_walk> got = walk_script(c.version, s.bytes.data(), s.bytes.size());
        ASSERT_TRUE(got.ok()) << got.error;
        EXPECT_EQ(got.value.instructions, s.starts);
        ASSERT_EQ(got.value.texts.size(), s.texts.size());
        for (std::size_t i = 0; i < s.texts.size(); ++i) {
            EXPECT_EQ(got.value.texts[i].at, s.texts[i].first) << "text " << i;
            EXPECT_EQ(got.value.texts[i].length, s.texts[i].second) << "text " << i;
            const std::size_t at = s.texts[i].first;
            EXPECT_TRUE(got.value.texts[i].instruction <= at) << "text " << i;
        }
        ASSERT_EQ(got.value.jumps.size(), s.jumps.size());
        for (std::size_t i = 0; i < s.jumps.size(); ++i) {
            EXPECT_EQ(got.value.jumps[i].at, s.jumps[i].first) << "jump " << i;
            EXPECT_EQ(got.value.jumps[i].from, s.jumps[i].second) << "jump " << i;
        }
    }
}

TEST(ScriptWalk, NamesTheInstructionOfEachTextAndJump)
{
    script_builder s;
    s.op(0x00).byte(1).op(0xBA).text("one").op(0x5C).jump(-9).op(0xB4).byte(0x4B).text("two");
    const outcome<script_walk> got = walk_script(script_version::v6, s.bytes.data(), s.bytes.size());
    ASSERT_TRUE(got.ok()) << got.error;
    ASSERT_EQ(got.value.texts.size(), 2u);
    EXPECT_EQ(got.value.texts[0].instruction, s.starts[1]);
    EXPECT_EQ(got.value.texts[1].instruction, s.starts[3]);
    ASSERT_EQ(got.value.jumps.size(), 1u);
    EXPECT_EQ(got.value.jumps[0].instruction, s.starts[2]);
}

TEST(ScriptWalk, JumpsLandFromTheEndOfTheirInstruction)
{
    script_builder s;
    s.op(0x5C).jump(3).op(0x00).byte(1).op(0x0C).op(0x73).jump(-9).op(0xA9).byte(0xA8).jump(-1000);
    const outcome<script_walk> got = walk_script(script_version::v6, s.bytes.data(), s.bytes.size());
    ASSERT_TRUE(got.ok()) << got.error;
    ASSERT_EQ(got.value.jumps.size(), 3u);
    EXPECT_EQ(jump_target(s.bytes.data(), got.value.jumps[0]), 6);
    EXPECT_EQ(jump_target(s.bytes.data(), got.value.jumps[1]), 0);
    EXPECT_EQ(jump_target(s.bytes.data(), got.value.jumps[2]), 13 - 1000);
}

TEST(ScriptWalk, EmptyScriptHoldsNothing)
{
    for (const script_version version : {script_version::v5, script_version::v6}) {
        const outcome<script_walk> got = walk_script(version, nullptr, 0);
        ASSERT_TRUE(got.ok());
        EXPECT_TRUE(got.value.instructions.empty());
    }
}

// ---- refusals ----

struct refusal_case {
    const char *name;
    script_version version;
    std::vector<unsigned char> bytes;
    const char *reason;   // the message holds it
};

const refusal_case refusal_cases[] = {
    {"v6 unknown opcode", script_version::v6, {0x00, 0x01, 0x04}, "byte 2: unknown opcode 0x04"},
    {"v6 opcode never named", script_version::v6, {0x0C, 0xF0}, "byte 1: unknown opcode 0xF0"},
    {"v6 pushWord cut short", script_version::v6, {0x0C, 0x01, 0x34}, "byte 1: opcode 0x01 runs past the end"},
    {"v6 jump cut short", script_version::v6, {0x73, 0x02}, "byte 0: opcode 0x73 runs past the end"},
    {"v6 talk without end", script_version::v6, {0xBA, 'H', 'i'}, "byte 0: opcode 0xBA: the text at byte 1 has no end"},
    {"v6 text ends inside an escape",
     script_version::v6,
     {0xBA, 'H', 0xFF, 0x04, 0x00},
     "byte 0: opcode 0xBA: the text at byte 1 has no end"},
    {"v6 print sub-opcode unknown",
     script_version::v6,
     {0xB4, 0x44},
     "byte 0: opcode 0xB4 has an unknown sub-opcode 0x44"},
    {"v6 print without its sub-opcode", script_version::v6, {0xB5}, "byte 0: opcode 0xB5 runs past the end"},
    {"v6 wait sub-opcode unknown", script_version::v6, {0xA9, 0x10}, "unknown sub-opcode 0x10 at byte 1"},
    {"v6 array op unknown", script_version::v6, {0xA4, 0x01, 0x00, 0x00}, "unknown sub-opcode 0x01"},
    {"v5 unknown opcode", script_version::v5, {0x80, 0xA7}, "byte 1: unknown opcode 0xA7"},
    {"v5 opcode of older versions",
     script_version::v5,
     {0x2F, 0x01, 0x00, 0x01, 0x00, 0x00},
     "byte 0: unknown opcode 0x2F"},
    {"v5 comparison cut short",
     script_version::v5,
     {0x48, 0x05, 0x00, 0x03, 0x00, 0x01},
     "byte 0: opcode 0x48 runs past the end"},
    {"v5 indexed variable cut short",
     script_version::v5,
     {0x46, 0x01, 0x20, 0x05},
     "byte 0: opcode 0x46 runs past the end"},
    {"v5 print text without end",
     script_version::v5,
     {0x14, 0x01, 0x0F, 'A'},
     "byte 0: opcode 0x14: the text at byte 3 has no end"},
    {"v5 print without its FF", script_version::v5, {0x14, 0x01, 0x01, 0x04}, "byte 0: opcode 0x14 runs past the end"},
    {"v5 print sub-opcode unknown", script_version::v5, {0x14, 0x01, 0x05}, "unknown sub-opcode 0x05 at byte 2"},
    {"v5 argument list without FF",
     script_version::v5,
     {0x0A, 0x05, 0x01, 0x02, 0x00},
     "byte 0: opcode 0x0A runs past the end"},
    {"v6 override without its jump",
     script_version::v6,
     {0x95, 0x0C, 0x73, 0x00, 0x00},
     "byte 0: opcode 0x95 is not followed by its jump 0x73"},
    {"v6 override at the end", script_version::v6, {0x95}, "byte 0: opcode 0x95 is not followed by its jump"},
    {"v5 override without its jump",
     script_version::v5,
     {0x58, 0x01, 0x80},
     "byte 0: opcode 0x58 is not followed by its jump 0x18"},
    {"v5 setVarRange of no variables",
     script_version::v5,
     {0x26, 0x01, 0x00, 0x00},
     "byte 0: opcode 0x26 sets no variables"},
    {"v5 save string without end",
     script_version::v5,
     {0x33, 0x0D, 0x01, 's'},
     "byte 0: opcode 0x33: the file name at byte 3 has no end"},
    {"v5 unknown opcode nested in an expression",
     script_version::v5,
     {0xAC, 0x01, 0x00, 0x06, 0xA7, 0xFF},
     "byte 4: unknown opcode 0xA7"},
};

TEST(ScriptWalk, RefusesWhatItDoesNotKnowOrWhatIsCutShort)
{
    for (const refusal_case &c : refusal_cases) {
        const outcome<script_walk> got = walk_script(c.version, c.bytes.data(), c.bytes.size());
        ASSERT_FALSE(got.ok()) << c.name;
        EXPECT_NE(got.error.find(c.reason), std::string::npos) << c.name << ": " << got.error;
    }
}

TEST(ScriptWalk, RefusesExpressionsNestedWithoutEnd)
{
    std::vector<unsigned char> bytes;
    for (int i = 0; i < 100; ++i)
        bytes.insert(bytes.end(), {0xAC, 0x01, 0x00, 0x06});
    const outcome<script_walk> got = walk_script(script_version::v5, bytes.data(), bytes.size());
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error.find("byte 0: opcode 0xAC nests instructions too deep"), std::string::npos) << got.error;
}

// Pins the opcode tables: exactly these opcodes are unknown, every other
// one alone is either whole or cut short, never unknown.
TEST(ScriptWalk, KnowsExactlyTheDocumentedOpcodes)
{
    std::vector<unsigned> v6_unknown = {0x04, 0x05, 0x08, 0x09, 0x44, 0x45, 0x48, 0x49, 0x4C, 0x4D, 0x50,
                                        0x51, 0x54, 0x55, 0x58, 0x59, 0x86, 0x89, 0xC2, 0xC3, 0xCE, 0xCF,
                                        0xD3, 0xD9, 0xDA, 0xDB, 0xDC, 0xDE, 0xDF, 0xE0, 0xE2};
    for (unsigned op = 0x1B; op <= 0x41; ++op)
        v6_unknown.push_back(op);
    for (unsigned op = 0xE5; op <= 0xEB; ++op)
        v6_unknown.push_back(op);
    for (unsigned op = 0xEE; op <= 0xFF; ++op)
        v6_unknown.push_back(op);
    const std::vector<unsigned> v5_unknown = {0x2F, 0x4F, 0x50, 0x5C, 0x6F, 0xA7, 0xAF, 0xCF, 0xD0, 0xDC, 0xEF};
    const struct {
        script_version version;
        const std::vector<unsigned> &unknown;
    } versions[] = {{script_version::v5, v5_unknown}, {script_version::v6, v6_unknown}};
    for (const auto &v : versions)
        for (unsigned op = 0; op < 256; ++op) {
            const unsigned char code[1] = {static_cast<unsigned char>(op)};
            const outcome<script_walk> got = walk_script(v.version, code, 1);
            const bool unknown = got.error.find("unknown opcode") != std::string::npos;
            const bool expected = std::find(v.unknown.begin(), v.unknown.end(), op) != v.unknown.end();
            EXPECT_EQ(unknown, expected) << "opcode " << op << ": " << got.error;
        }
}

}   // namespace
