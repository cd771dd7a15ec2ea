// The texts' way out and in: the character map and placeholders, PO files,
// the scripts of a game in file order, a script rebuilt around new texts,
// and pakvel-export / pakvel-import on small games of both script versions.
#include "export_program.h"
#include "game_texts.h"
#include "lec_file.h"
#include "po_file.h"
#include "process.h"
#include "script_rebuild.h"
#include "temp_dir.h"
#include "text_changes.h"
#include "text_codec.h"
#include "text_export.h"
#include "text_game.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using lec::bytes;

namespace {

std::string decoded(const bytes &b, const character_map &map = default_character_map())
{
    return decode_text(b.data(), b.size(), map);
}

bytes encoded(std::string_view text, const character_map &map = default_character_map())
{
    outcome<std::vector<std::uint8_t>> r = encode_text(text, map);
    EXPECT_TRUE(r.ok()) << text << ": " << r.error;
    return r.value;
}

std::string refusal(std::string_view text, const character_map &map = default_character_map())
{
    return encode_text(text, map).error;
}

}   // namespace

TEST(TextCodec, EveryEscapeHasItsPlaceholderBothWays)
{
    struct example {
        bytes stored;
        const char *text;
    };
    const example table[] = {
        {{'H', 'i', 0xFF, 0x01, 'x'}, "Hi{newline}x"},
        {{0xFF, 0x02}, "{keep}"},
        {{0xFF, 0x03}, "{wait}"},
        {{0xFF, 0x04, 0x0C, 0x00}, "{int:12}"},
        {{0xFF, 0x05, 0x00, 0x01}, "{verb:256}"},
        {{0xFF, 0x06, 0xFF, 0xFF}, "{name:65535}"},
        {{0xFF, 0x07, 0x03, 0x00}, "{string:3}"},
        {{0xFF, 0x09, 0x02, 0x00}, "{anim:2}"},
        {{0xFF, 0x0C, 0x0F, 0x00}, "{colour:15}"},
        {{0xFF, 0x0E, 0x01, 0x00}, "{charset:1}"},
        {{0xFF, 0x0A, 0x34, 0x12, 0xFF, 0x0A, 0x01, 0x00, 0xFF, 0x0A, 0x10, 0x00, 0xFF, 0x0A, 0x00, 0x00},
         "{sound:70196,16}"},
        {{0xFF, 0x0A, 0x01, 0x00, 'a'}, "{code:FF 0A 01 00}a"},   // a lone voice group
        {{0xFF, 0x08, 'a'}, "{code:FF 08}a"},   // an escape the pages do not name
        {{0xFF, 0x20, 0x00, 0x00}, "{code:FF 20 00 00}"},   // 00 operands
        {{'{', 'a', '}'}, "{{a}}"},
        {{0x82, ' ', 0x7F}, "{x82} {x7F}"},
        {{}, ""},
    };
    for (const example &e : table) {
        EXPECT_EQ(decoded(e.stored), e.text);
        EXPECT_EQ(encoded(e.text), e.stored) << e.text;
    }
}

TEST(TextCodec, RefusalsNameTheCharacterOrPlaceholder)
{
    EXPECT_NE(refusal("caf\xC3\xA9").find("\"\xC3\xA9\" (U+00E9)"), std::string::npos);
    EXPECT_NE(refusal("{bold}").find("unknown placeholder {bold}"), std::string::npos);
    EXPECT_NE(refusal("{int:70000}").find("{int:70000}"), std::string::npos);
    EXPECT_NE(refusal("{int}").find("{int}"), std::string::npos);
    EXPECT_NE(refusal("a } b").find("lone"), std::string::npos);
    EXPECT_NE(refusal("a { b").find("without"), std::string::npos);
    EXPECT_NE(refusal("{x00}").find("end the text"), std::string::npos);
    EXPECT_NE(refusal("{code:FF 04 01}").find("not one whole escape"), std::string::npos);
    EXPECT_NE(refusal("\xC3").find("not UTF-8"), std::string::npos);
    EXPECT_EQ(refusal("{newline}{int:0}{sound:1,2}{code:FF 20 00 00}{x01}"), "");
}

TEST(TextCodec, FilledInPlaceholdersMayMoveButNotComeOrGo)
{
    EXPECT_EQ(placeholder_difference("a {int:1} b {verb:2}", "{verb:2} x {int:1}{newline}{keep}"), "");
    EXPECT_EQ(placeholder_difference("a {int:1} b", "a b"), "drops {int:1}");
    EXPECT_EQ(placeholder_difference("a", "{name:3}{sound:1,2}"), "adds {name:3}, {sound:1,2}");
    EXPECT_EQ(placeholder_difference("{string:1}", "{string:2}"), "drops {string:1}; adds {string:2}");
    EXPECT_EQ(placeholder_difference("{{int:1}}", "x"), "");   // braces written as characters
}

TEST(CharacterMap, DefaultWritesAndReadsBackWithTheSpaceByNumber)
{
    const std::string text = character_map_text(default_character_map());
    EXPECT_NE(text.find("0x20 U+0020\n"), std::string::npos);
    EXPECT_NE(text.find("0x41 A\n"), std::string::npos);
    const outcome<character_map> back = parse_character_map(text);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.value.character, default_character_map().character);
}

TEST(CharacterMap, ANewLetterIsReadAndWrittenAndBadLinesAreRefused)
{
    outcome<character_map> map =
        parse_character_map("# the font's own letters\n0x41 A\n0x82 \xC3\xA9\r\n0x83 U+00E8\n");
    ASSERT_TRUE(map.ok()) << map.error;
    EXPECT_EQ(decoded({0x41, 0x82, 0x83, 0x42}, map.value), "A\xC3\xA9\xC3\xA8{x42}");
    EXPECT_EQ(encoded("\xC3\xA9\xC3\xA8", map.value), (bytes{0x82, 0x83}));

    const char *bad[][2] = {
        {"0x41 A\n0x41 B\n", "line 2: byte 0x41 is named twice"},
        {"0x41 A\n0x42 A\n", "line 2: U+0041 is given to 0x41 and 0x42"},
        {"0x00 A\n", "line 1: 0x00 ends a text"},
        {"0xFF A\n", "line 1: 0xFF begins an escape"},
        {"0x41 AB\n", "line 1: wants one character"},
        {"41 A\n", "line 1: wants 0xHH"},
        {"0x41 U+D800\n", "line 1: U+XXXX"},
    };
    for (const auto &b : bad) {
        const outcome<character_map> r = parse_character_map(b[0]);
        EXPECT_EQ(r.error.rfind(b[1], 0), 0u) << b[0] << " gave " << r.error;
    }
}

TEST(PoFile, WrittenEntriesReadBackWithEscapesCommentsAndFlags)
{
    std::vector<po_entry> entries(3);
    entries[0] = {true, "script 1 #0", "Say \"hi\"\\ {newline}\ttab", "", false, {"for the ego"}, 0};
    entries[1] = {true, "room 1 object 3 name", "", "", false, {}, 0};
    entries[2] = {true, "room 1 entry #0", "\xC3\xA9t\xC3\xA9", "summer", true, {}, 0};
    const std::string text = write_po({"GAME.001", "2026-01-02 03:04+0000"}, entries);
    EXPECT_NE(text.find("\"Content-Type: text/plain; charset=UTF-8\\n\"\n"), std::string::npos);
    const outcome<std::vector<po_entry>> back = read_po(text);
    ASSERT_TRUE(back.ok()) << back.error;
    ASSERT_EQ(back.value.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.value[i].context, entries[i].context);
        EXPECT_EQ(back.value[i].id, entries[i].id);
        EXPECT_EQ(back.value[i].translation, entries[i].translation);
        EXPECT_EQ(back.value[i].fuzzy, entries[i].fuzzy);
    }
}

TEST(PoFile, EditorsWrappingObsoleteEntriesAndPluralsAreRead)
{
    const std::string text = "# translator's note\n"
                             "msgid \"\"\n"
                             "msgstr \"\"\n"
                             "\"Content-Type: text/plain; charset=utf-8\\n\"\n"
                             "\n"
                             "#: somewhere\n"
                             "#, fuzzy, c-format\n"
                             "#| msgid \"old\"\n"
                             "msgctxt \"script 2 #0\"\n"
                             "msgid \"\"\n"
                             "\"long \"\n"
                             "\"line\"\n"
                             "msgstr \"\"\n"
                             "\"lang\\x41\\101\"\n"
                             "\n"
                             "msgctxt \"script 2 #1\"\n"
                             "msgid \"a\"\n"
                             "msgstr \"b\"\n"
                             "#~ msgctxt \"script 9 #0\"\n"
                             "#~ msgid \"gone\"\n"
                             "#~ msgstr \"weg\"\n";
    const outcome<std::vector<po_entry>> r = read_po(text);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.value.size(), 2u);
    EXPECT_EQ(r.value[0].id, "long line");
    EXPECT_EQ(r.value[0].translation, "langAA");
    EXPECT_TRUE(r.value[0].fuzzy);
    EXPECT_FALSE(r.value[1].fuzzy);
    EXPECT_EQ(r.value[1].line, 17);

    const char *bad[][2] = {
        {"msgid \"a\"\n\nmsgid \"b\"\nmsgstr \"\"\n", "line 3: an entry without msgstr"},
        {"msgid \"a\nmsgstr \"\"\n", "line 1: msgid: wants a string"},
        {"msgid \"\\q\"\nmsgstr \"\"\n", "line 1: msgid: unknown escape \\q"},
        {"msgstr \"\"\n", "line 1: msgstr before msgid"},
        {"msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n", "line 3: the header says"},
        {"msgident \"x\"\n", "line 1: unknown keyword"},
        {"msgid \"\xC3\"\nmsgstr \"\"\n", "the file is not UTF-8"},
    };
    for (const auto &b : bad) {
        const outcome<std::vector<po_entry>> e = read_po(b[0]);
        EXPECT_EQ(e.error.rfind(b[1], 0), 0u) << b[0] << " gave " << e.error;
    }
}

namespace {

// A game of one room with every kind of script, in both versions.
struct script_game {
    lec::game_files files;
    bool v6;
};

script_game make_game(bool v6)
{
    using namespace lec;
    const script_ops op{v6};
    // Verb 1 and the default verb share the code from byte 0; verb 2 runs on
    // into it from the middle.
    const bytes verb_code = cat({op.say("Open it"), op.say("Hm."), op.stop()});
    const bytes room_block =
        script_room(v6, {lscr(200, cat({op.say("Local"), op.stop()})),
                         block("ENCD", cat({op.say("Welcome"), op.stop()})), block("EXCD", op.stop()),
                         obcd(17, {{1, 0}, {2, op.say("Open it").size()}, {0xFF, 0}}, verb_code, "door")});
    // Global script 1: a text between a forward and a backward jump.
    const bytes global =
        cat({op.jump(int(op.say("Hello").size())), op.say("Hello"), op.pause(),
             op.jump(-int(3 + op.say("Hello").size() + 1 + 3)), op.rename(17, "open door"), op.stop()});
    script_game g{build_game({{scrp(global)}}, room_block), v6};
    return g;
}

}   // namespace

class GameTexts : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Versions, GameTexts, ::testing::Values(false, true),
                         [](const auto &p) { return p.param ? "v6" : "v5"; });

TEST_P(GameTexts, EveryScriptInFileOrderWithItsContexts)
{
    const script_game g = make_game(GetParam());
    const outcome<lec_index> walk = index_lec(g.files.lec.data(), g.files.lec.size());
    ASSERT_TRUE(walk.ok()) << walk.error;
    const outcome<game_texts> found =
        find_game_texts(g.files.lec.data(), g.files.lec.size(), walk.value, g.files.index.data(), g.files.index.size());
    ASSERT_TRUE(found.ok()) << found.error;
    EXPECT_EQ(found.value.version, GetParam() ? script_version::v6 : script_version::v5);
    std::vector<std::string> contexts;
    for (const game_script &s : found.value.scripts) {
        EXPECT_EQ(s.error, "") << script_name(s);
        for (std::size_t k = 0; k < s.walk.texts.size(); ++k)
            contexts.push_back(text_context(s, k) + " = " +
                               decoded(bytes(g.files.lec.begin() + std::ptrdiff_t(s.code + s.walk.texts[k].at),
                                             g.files.lec.begin() + std::ptrdiff_t(s.code + s.walk.texts[k].at +
                                                                                  s.walk.texts[k].length))));
    }
    const std::vector<std::string> expected = {
        "room 1 local 200 #0 = Local",     "room 1 entry #0 = Welcome",    "room 1 object 17 verbs #0 = Open it",
        "room 1 object 17 verbs #1 = Hm.", "room 1 object 17 name = door", "script 1 #0 = Hello",
        "script 1 #1 = open door",
    };
    EXPECT_EQ(contexts, expected);

    // Without the index file global scripts have no number: named, not guessed.
    const outcome<game_texts> alone = find_game_texts(g.files.lec.data(), g.files.lec.size(), walk.value, nullptr, 0);
    ASSERT_TRUE(alone.ok());
    EXPECT_EQ(alone.value.refused_count(), 1u);
    EXPECT_EQ(script_name(alone.value.scripts.back()).rfind("room 1 script at byte ", 0), 0u);
}

TEST_P(GameTexts, AGrownTextMovesTheJumpsAcrossItAndOnlyThose)
{
    const lec::script_ops op{GetParam()};
    const script_version v = GetParam() ? script_version::v6 : script_version::v5;
    // jump +N over the text; the text; jump back to the start; a jump that
    // crosses nothing.
    const bytes say = op.say("Hi");
    const bytes code =
        lec::cat({op.jump(int(say.size())), say, op.jump(-int(3 + say.size() + 3)), op.jump(0), op.stop()});
    const outcome<script_walk> walk = walk_script(v, code.data(), code.size());
    ASSERT_TRUE(walk.ok()) << walk.error;
    ASSERT_EQ(walk.value.texts.size(), 1u);
    for (const std::size_t length : {std::size_t(0), std::size_t(1), std::size_t(40)}) {
        const outcome<rebuilt_script> r =
            rebuild_script(v, code.data(), code.size(), walk.value, {{0, bytes(length, 'x')}}, "script 1");
        ASSERT_TRUE(r.ok()) << r.error;
        const std::size_t grown = length - 2;
        const bytes expected = lec::cat({op.jump(int(say.size() + grown)), op.say(std::string(length, 'x')),
                                         op.jump(-int(3 + say.size() + grown + 3)), op.jump(0), op.stop()});
        EXPECT_EQ(r.value.code, expected) << length;
    }
    // A jump that would pass 32767 bytes is refused with the script named.
    const outcome<rebuilt_script> far =
        rebuild_script(v, code.data(), code.size(), walk.value, {{0, bytes(32800, 'x')}}, "script 7");
    EXPECT_NE(far.error.find("script 7: the jump at byte 0"), std::string::npos) << far.error;
}

// pakvel-export and pakvel-import on the game's files.
namespace {

struct game_on_disk {
    temp_dir dir;
    std::string lec, index, out;
    explicit game_on_disk(const script_game &g, bool xor_coded)
    {
        lec = dir.file("GAME.001");
        index = dir.file("GAME.000");
        out = dir.file("out");
        lec::write_file(lec, xor_coded ? lec::xor_coded(g.files.lec) : g.files.lec);
        lec::write_file(index, xor_coded ? lec::xor_coded(g.files.index) : g.files.index);
    }
};

process::result run_import_program(const std::vector<std::string> &args)
{
    return process::run(PAKVEL_IMPORT, args);
}

// The PO file with `msgstr` set for the entry of `context`.
std::string translated(std::string po, const std::string &context, const std::string &text)
{
    const std::string key = "msgctxt " + po_quoted(context) + "\n";
    const std::size_t at = po.find(key);
    EXPECT_NE(at, std::string::npos) << context;
    const std::size_t msgstr = po.find("msgstr \"\"", at);
    return po.replace(msgstr, 9, "msgstr " + po_quoted(text));
}

}   // namespace

class TextsProgram : public ::testing::TestWithParam<std::tuple<bool, bool>> {};
INSTANTIATE_TEST_SUITE_P(VersionsAndCoding, TextsProgram,
                         ::testing::Combine(::testing::Values(false, true), ::testing::Values(false, true)),
                         [](const auto &p) {
                             return std::string(std::get<0>(p.param) ? "v6" : "v5") +
                                    (std::get<1>(p.param) ? "Xor" : "Plain");
                         });

TEST_P(TextsProgram, ExportWritesEveryTextAndTheMapAndTextsOnlyWritesNothingElse)
{
    const game_on_disk d(make_game(std::get<0>(GetParam())), std::get<1>(GetParam()));
    const process::result r = run_export_program({"--texts-only", d.lec, d.out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "7 texts of 6 scripts written to " + d.out + "\n");
    EXPECT_EQ(files_in(d.out), (std::vector<std::string>{"charmap.txt", "texts.po"}));
    const std::string po = read_text(d.out + "/texts.po");
    EXPECT_NE(po.find("msgctxt \"room 1 object 17 verbs #1\"\nmsgid \"Hm.\"\nmsgstr \"\"\n"), std::string::npos);
    EXPECT_NE(po.find("msgctxt \"room 1 object 17 name\"\nmsgid \"door\"\nmsgstr \"\"\n"), std::string::npos);
    if (std::system("msgfmt --version > /dev/null 2>&1") == 0) {
        const process::result check =
            process::run("/bin/sh", {"-c", "msgfmt --check -o /dev/null \"$0\"", d.out + "/texts.po"});
        EXPECT_EQ(check.exit_code, 0) << check.err;
    }

    const process::result all = run_export_program({d.lec, d.dir.file("all")});
    ASSERT_EQ(all.exit_code, 0) << all.err;
    EXPECT_EQ(read_text(d.dir.file("all") + "/texts.po"), po);
    EXPECT_NE(
        read_text(d.dir.file("all") + "/manifest.json")
            .find(
                "\"texts\": {\n    \"file\": \"texts.po\",\n    \"texts\": 7,\n    \"scripts\": 6,\n    \"refused\": []\n  }\n}\n"),
        std::string::npos);
    const process::result none = run_export_program({"--no-texts", d.lec, d.dir.file("none")});
    ASSERT_EQ(none.exit_code, 0) << none.err;
    EXPECT_FALSE(std::filesystem::exists(d.dir.file("none") + "/texts.po"));
}

TEST_P(TextsProgram, ScriptThatCannotBeDecodedIsNamedAndTheRestWritten)
{
    using namespace lec;
    const script_ops op{std::get<0>(GetParam())};
    script_game g{
        build_game({{scrp(cat({op.say("fine"), op.stop()})), scrp(bytes{0xEE, 0xEE})}}, script_room(op.v6, {})), op.v6};
    const game_on_disk d(g, std::get<1>(GetParam()));
    const process::result r = run_export_program({"--texts-only", d.lec, d.out});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("pakvel-export: script 2: its texts cannot be read:"), std::string::npos) << r.err;
    EXPECT_NE(read_text(d.out + "/texts.po").find("msgctxt \"script 1 #0\"\nmsgid \"fine\""), std::string::npos);
}

TEST_P(TextsProgram, UneditedExportImportsWithoutChangingAByte)
{
    const game_on_disk d(make_game(std::get<0>(GetParam())), std::get<1>(GetParam()));
    ASSERT_EQ(run_export_program({"--texts-only", d.lec, d.out}).exit_code, 0);
    const std::string lec_before = read_text(d.lec), index_before = read_text(d.index);
    const process::result r = run_import_program({d.lec, d.out});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "nothing changed\n");
    EXPECT_EQ(read_text(d.lec), lec_before);
    EXPECT_EQ(read_text(d.index), index_before);
    EXPECT_FALSE(std::filesystem::exists(d.lec + ".bak"));
}

TEST_P(TextsProgram, RefusalsNameEveryEntryAndWriteNothing)
{
    const game_on_disk d(make_game(std::get<0>(GetParam())), std::get<1>(GetParam()));
    ASSERT_EQ(run_export_program({"--texts-only", d.lec, d.out}).exit_code, 0);
    std::string po = read_text(d.out + "/texts.po");
    po = translated(po, "room 1 local 200 #0", "Lokal \xC3\xA9");
    po = translated(po, "room 1 entry #0", "{bold}Willkommen");
    po = translated(po, "room 1 object 17 verbs #0", "{int:1} auf");
    po.replace(po.find("msgid \"Hello\""), 13, "msgid \"Hallo\"");
    po = translated(po, "script 1 #0", "Guten Tag");
    lec::write_file(d.out + "/texts.po", lec::bytes(po.begin(), po.end()));
    const std::string lec_before = read_text(d.lec);
    const process::result r = run_import_program({d.lec, d.out});
    EXPECT_EQ(r.exit_code, 1);
    for (const char *why :
         {"(msgctxt \"room 1 local 200 #0\"): the character map gives no byte for \"\xC3\xA9\" (U+00E9)",
          "(msgctxt \"room 1 entry #0\"): unknown placeholder {bold}",
          "(msgctxt \"room 1 object 17 verbs #0\"): the translation adds {int:1}",
          "(msgctxt \"script 1 #0\"): msgid is not the text the file holds there, \"Hello\""})
        EXPECT_NE(r.err.find(why), std::string::npos) << why << "\n" << r.err;
    EXPECT_EQ(read_text(d.lec), lec_before);
    EXPECT_FALSE(std::filesystem::exists(d.lec + ".bak"));
}

TEST_P(TextsProgram, TranslatedTextsGrowAndShrinkAndExportAgainAsWritten)
{
    const game_on_disk d(make_game(std::get<0>(GetParam())), std::get<1>(GetParam()));
    ASSERT_EQ(run_export_program({"--texts-only", d.lec, d.out}).exit_code, 0);
    std::string po = read_text(d.out + "/texts.po");
    const std::pair<const char *, const char *> edits[] = {
        {"room 1 local 200 #0", "Ein viel l\xC3\xA4ngerer lokaler Text{newline}{wait}"},
        {"room 1 entry #0", "Hi"},
        {"room 1 object 17 verbs #0", "Oeffne es jetzt"},
        {"room 1 object 17 verbs #1", "Hmm, hmm."},
        {"room 1 object 17 name", "Tuer"},
        {"script 1 #0", "Guten Tag, Fremder"},
        {"script 1 #1", "offene Tuer"},
    };
    for (const auto &[context, text] : edits)
        po = translated(po, context, text);
    lec::write_file(d.out + "/texts.po", lec::bytes(po.begin(), po.end()));
    lec::write_file(d.out + "/charmap.txt", lec::raw(read_text(d.out + "/charmap.txt") + "0x84 \xC3\xA4\n"));

    const process::result dry = run_import_program({"--dry-run", "-v", d.lec, d.out});
    ASSERT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_NE(dry.out.find("room 1 entry #0: would be written (2 bytes, 7 before)"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("dry run, nothing written: 7 texts changed in 5 scripts"), std::string::npos) << dry.out;

    const process::result r = run_import_program({d.lec, d.out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(d.lec + ".bak"));
    std::filesystem::create_directory(d.dir.file("again"));
    std::filesystem::copy_file(d.out + "/charmap.txt", d.dir.file("again") + "/charmap.txt");
    const process::result again = run_export_program({"--texts-only", d.lec, d.dir.file("again")});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    const std::string po2 = read_text(d.dir.file("again") + "/texts.po");
    for (const auto &[context, text] : edits) {
        // "Tuer" is padded: the script renames the object to a longer name.
        const std::string shown = std::string(context) == "room 1 object 17 name" ? "Tuer       " : text;
        EXPECT_NE(po2.find("msgctxt " + po_quoted(context) + "\nmsgid " + po_quoted(shown) + "\n"), std::string::npos)
            << context << "\n"
            << po2;
    }
}

TEST(TextsProgram, PoFileThroughMsgmergeAndMsgfmtStillImports)
{
    if (std::system("msgmerge --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "gettext's tools are not installed";
    const game_on_disk d(make_game(false), true);
    ASSERT_EQ(run_export_program({"--texts-only", d.lec, d.out}).exit_code, 0);
    std::string po = read_text(d.out + "/texts.po");
    po = translated(po, "room 1 entry #0",
                    "Willkommen, willkommen, willkommen in diesem langen Raum, der \"gross\" ist");
    lec::write_file(d.out + "/texts.po", lec::bytes(po.begin(), po.end()));
    // A translator's tools: merged against the template, wrapped, compiled
    // and taken apart again.
    const process::result tools = process::run(
        "/bin/sh", {"-c",
                    "cd \"$0\" && msgmerge -q --width=30 texts.po texts.po -o merged.po && msgfmt --check -o t.mo "
                    "merged.po && msgunfmt t.mo > unfmt.po && mv merged.po texts.po",
                    d.out});
    ASSERT_EQ(tools.exit_code, 0) << tools.err;
    const process::result r = run_import_program({"-v", d.lec, d.out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("room 1 entry #0: written"), std::string::npos) << r.out;
}

TEST_P(TextsProgram, NewObjectBlockHasItsVerbTableMovedAndItsNamePadded)
{
    const bool v6 = std::get<0>(GetParam());
    const game_on_disk d(make_game(v6), std::get<1>(GetParam()));
    ASSERT_EQ(run_export_program({"--texts-only", d.lec, d.out}).exit_code, 0);
    std::string po = read_text(d.out + "/texts.po");
    po = translated(po, "room 1 object 17 verbs #0", "Open it now");
    po = translated(po, "script 1 #1", "the open door");
    lec::write_file(d.out + "/texts.po", lec::bytes(po.begin(), po.end()));
    outcome<lec_data> file = read_lec_file(d.lec.c_str());
    ASSERT_TRUE(file.ok()) << file.error;
    const outcome<std::vector<std::uint8_t>> index = read_index_bytes(d.index);
    ASSERT_TRUE(index.ok()) << index.error;
    const text_changes changes = collect_text_changes(file.value, index.value.data(), index.value.size(), d.out).value;
    ASSERT_EQ(changes.blocks.size(), 2u);   // the object's OBCD, then script 1
    EXPECT_EQ(changes.padded, (std::vector<std::string>{"room 1 object 17 name"}));
    EXPECT_EQ(changes.blocks[0].name, "room 1 object 17");
    EXPECT_EQ(changes.blocks[1].name, "script 1");

    const lec::script_ops op{v6};
    const bytes verb_code = lec::cat({op.say("Open it now"), op.say("Hm."), op.stop()});
    const bytes expected = lec::obcd(17, {{1, 0}, {2, op.say("Open it now").size()}, {0xFF, 0}}, verb_code,
                                     "door         ");   // as long as "the open door"
    const std::vector<std::uint8_t> &got = changes.blocks[0].bytes;
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(std::equal(got.begin() + 8, got.end(), expected.begin() + 8));
    EXPECT_EQ(changes.texts.size(), 3u);   // the padded name too
    EXPECT_EQ(changes.grown, 4 + 4 + 9);
}
