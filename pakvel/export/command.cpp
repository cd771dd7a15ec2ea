// pakvel-export's command line: its options, its help, and the line that
// sums up a finished export.
#include "export.h"
#include "export_jobs.h"
#include "ToolsVersion.h"
#include "cli_arguments.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

const char usage_line[] = "usage: pakvel-export [--no-animations] [--frame-ms N] FILE.LEC DIR\n";

bool parse_frame_ms(std::string_view text, int &ms)
{
    int value = 0;
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || code != std::errc{} || end != text.data() + text.size() || value < min_frame_ms ||
        value > max_frame_ms)
        return false;
    ms = value;
    return true;
}

void print_help(std::FILE *out)
{
    std::fprintf(out,
                 "%s"
                 "Writes every picture of every costume in FILE.LEC into DIR (made when missing):\n"
                 "  c<costume>_t<table>_i<image>.png  each picture, colour 0 transparent\n"
                 "  c<costume>_sheet.png              the costume's tables, one row each\n"
                 "  c<costume>_a<record>.png          an animation record's frames in one row\n"
                 "  c<costume>_a<record>.gif          the same frames as a looping GIF\n"
                 "  c<costume>_a<record>.json         the sheet's frames and loop, as Aseprite\n"
                 "                                    describes a sprite sheet (Array layout)\n"
                 "  r<room>_background.png            a room's background in its palette\n"
                 "  r<room>_o<object>_s<state>.png    an object's picture in one state; where\n"
                 "                                    the room shows through, transparent\n"
                 "  fonts/<charset>/<byte>.png        a charset's glyph (byte in hex), colour 0\n"
                 "                                    transparent; fonts/<charset>/sheet.png all\n"
                 "                                    of them on a 16 x 16 grid, to look at\n"
                 "  manifest.json                     every picture's numbers, offsets and\n"
                 "                                    place on its sheet; every animation's\n"
                 "                                    frames, frame size and anchor; every\n"
                 "                                    room's size, codecs and object pictures\n"
                 "  texts.po                          every text of the scripts, for translators\n"
                 "                                    (gettext PO, UTF-8), when the file has any\n"
                 "  charmap.txt                       the bytes' characters, when missing\n"
                 "Options:\n"
                 "  --no-animations   write the pictures and sheets only\n"
                 "  --no-rooms        leave the rooms' pictures out\n"
                 "  --no-fonts        leave the charsets out\n"
                 "  --no-texts        leave texts.po out\n"
                 "  --texts-only      write texts.po and charmap.txt alone\n"
                 "  --frame-ms N      show each animation frame N ms (default 100; the GIF\n"
                 "                    keeps the nearest 10 ms)\n"
                 "Exit codes: 0 done, 1 a file could not be read or written, or a costume,\n"
                 "a room or a script's texts were refused (the others are still written),\n"
                 "2 wrong arguments.\n"
                 "  -h, --help  show this text and end\n"
                 "  --version   show the version and end\n",
                 usage_line);
}

// What the command line asks for. `answered` holds the exit code when the
// arguments alone settle the run: help, the version, or a mistake (then
// already reported).
struct export_request {
    export_settings settings;
    std::vector<std::string> paths;
    std::optional<int> answered;
};

export_request parse_arguments(int argc, char **argv, std::FILE *out, std::FILE *err)
{
    export_request request;
    export_settings &settings = request.settings;
    // The help and the messages are the program's own, as before.
    CLI::App app{"", export_program_name};
    app.set_help_flag();
    app.allow_extras();
    bool help = false, version = false, no_animations = false, no_rooms = false, no_fonts = false, no_texts = false,
         texts_only = false;
    std::string frame_ms;
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    app.add_flag("--no-animations", no_animations);
    app.add_flag("--no-rooms", no_rooms);
    app.add_flag("--no-fonts", no_fonts);
    app.add_flag("--no-texts", no_texts);
    app.add_flag("--texts-only", texts_only);
    CLI::Option *frame_option =
        app.add_option("--frame-ms", frame_ms)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("paths", request.paths);

    const auto bad_frame_ms = [&](const std::string &value) {
        std::fprintf(err, "%s: --frame-ms wants a whole number of milliseconds from %d to %d, not \"%s\"\n%s",
                     export_program_name, min_frame_ms, max_frame_ms, value.c_str(), usage_line);
        request.answered = export_usage;
        return request;
    };
    std::vector<std::string> args = cli_arguments(argc, argv);
    try {
        app.parse(args);
    } catch (const CLI::ArgumentMismatch &) {
        // --frame-ms is the only option that takes a value: it came last, without one.
        return bad_frame_ms("");
    } catch (const CLI::ParseError &e) {
        std::fprintf(err, "%s: %s\n%s", export_program_name, e.what(), usage_line);
        request.answered = export_usage;
        return request;
    }
    if (help) {
        print_help(out);
        request.answered = export_ok;
        return request;
    }
    if (version) {
        std::fprintf(out, "%s %s\n", export_program_name, TOOLS_VERSION);
        request.answered = export_ok;
        return request;
    }
    if (frame_option->count() > 0 && !parse_frame_ms(frame_ms, settings.frame_ms))
        return bad_frame_ms(frame_ms);
    for (const std::string &extra : app.remaining())
        if (extra != "--") {
            std::fprintf(err, "%s: unknown option %s\n%s", export_program_name, extra.c_str(), usage_line);
            request.answered = export_usage;
            return request;
        }
    settings.animations = !no_animations;
    settings.rooms = !no_rooms;
    settings.fonts = !no_fonts;
    settings.texts = !no_texts;
    settings.texts_only = texts_only;
    if (request.paths.size() != 2) {
        std::fprintf(err, "%s", usage_line);
        request.answered = export_usage;
    }
    return request;
}

void print_summary(std::FILE *out, const export_totals &totals, const export_settings &settings, const std::string &dir)
{
    if (settings.texts_only) {
        std::fprintf(out, "%d texts of %d scripts written to %s", totals.texts, totals.scripts, dir.c_str());
        if (totals.scripts_refused > 0)
            std::fprintf(out, " (%d scripts refused)", totals.scripts_refused);
        std::fprintf(out, "\n");
        return;
    }
    if (settings.animations)
        std::fprintf(out, "%d images, %d sheets and %d animations of %d costumes", totals.images, totals.sheets,
                     totals.animations, totals.costumes);
    else
        std::fprintf(out, "%d images and %d sheets of %d costumes", totals.images, totals.sheets, totals.costumes);
    // A file whose rooms hold no pictures is summed up as before rooms were exported.
    const bool rooms = settings.rooms && totals.rooms + totals.rooms_refused > 0;
    if (rooms)
        std::fprintf(out, ", %d rooms and %d object pictures", totals.rooms, totals.object_pictures);
    if (totals.charsets > 0)
        std::fprintf(out, ", %d glyphs of %d charsets", totals.glyphs, totals.charsets);
    // A file without scripts is summed up as before texts were exported.
    if (totals.texts >= 0)
        std::fprintf(out, ", %d texts of %d scripts", totals.texts, totals.scripts);
    std::fprintf(out, " written to %s", dir.c_str());
    if (totals.costumes_refused > 0)
        std::fprintf(out, " (%d costumes refused)", totals.costumes_refused);
    if (rooms && totals.rooms_refused > 0)
        std::fprintf(out, " (%d rooms refused)", totals.rooms_refused);
    if (totals.scripts_refused > 0)
        std::fprintf(out, " (%d scripts refused)", totals.scripts_refused);
    std::fprintf(out, "\n");
}

}   // namespace

int run_export(int argc, char **argv, std::FILE *out, std::FILE *err)
{
    const export_request request = parse_arguments(argc, argv, out, err);
    if (request.answered)
        return *request.answered;
    const std::string &lec = request.paths[0];
    const std::string &dir = request.paths[1];

    outcome<lec_data> read = read_lec_file(lec.c_str());
    if (!read.ok()) {
        std::fprintf(err, "%s: %s: %s\n", export_program_name, lec.c_str(), read.error.c_str());
        return export_failed;
    }
    lec_data file = std::move(read.value);

    export_totals totals;
    const std::string lec_name = std::filesystem::path(lec).filename().string();
    export_settings settings = request.settings;
    settings.lec_path = lec;
    if (settings.fonts)
        settings.index = find_index_beside(lec);
    const int code = export_loaded_file(file, lec_name, dir, settings, err, totals);
    file = lec_data{};
    if (totals.complete)
        print_summary(out, totals, settings, dir);
    return code;
}
