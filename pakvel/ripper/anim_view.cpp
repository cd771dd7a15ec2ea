// The browser's animation view drawn: the frame at the reference point, the
// colour swatches and the texts.
#include "anim_view.h"

#include "costume.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

namespace {

constexpr int view_width = 320;
constexpr int view_height = 200;
constexpr int reference_x = 160;
constexpr int reference_y = 120;

}   // namespace

// ---- drawing ----

namespace {

// The frame's pixels at the reference point; only the part inside the view
// is visited, however large the frame.
void draw_frame(const ripper_state &ripper, BITMAP *target, const anim_frame &f)
{
    int colors[32];
    const int count = std::clamp(ripper.color_count, 0, 32);
    for (int m = 0; m < count; ++m)
        colors[m] = costume_screen_color(ripper, m);
    if (f.width <= 0 || f.height <= 0 || f.pixels.size() < std::size_t(f.width) * std::size_t(f.height))
        return;
    const int first_i = std::max(0, -(reference_x + f.left));
    const int first_j = std::max(0, -(reference_y + f.top));
    const int end_i = std::min(f.width, view_width - (reference_x + f.left));
    const int end_j = std::min(f.height, view_height - (reference_y + f.top));
    for (int j = first_j; j < end_j; ++j) {
        const std::uint8_t *row = f.pixels.data() + std::size_t(j) * std::size_t(f.width);
        for (int i = first_i; i < end_i; ++i) {
            const int m = row[i];
            if (m != 0 && m < count)
                putpixel(target, reference_x + f.left + i, reference_y + f.top + j, colors[m]);
        }
    }
}

// Splits a message into lines of at most `width` characters at blanks.
std::vector<std::string> wrapped(const std::string &text, std::size_t width)
{
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of(" \n", at);
        if (end == std::string::npos)
            end = text.size();
        std::string word = text.substr(at, end - at);
        while (word.size() > width) {   // a word longer than a line is cut
            if (!line.empty())
                lines.push_back(std::exchange(line, {}));
            lines.push_back(word.substr(0, width));
            word.erase(0, width);
        }
        if (!word.empty()) {
            if (!line.empty() && line.size() + 1 + word.size() > width)
                lines.push_back(std::exchange(line, {}));
            line += (line.empty() ? "" : " ") + word;
        }
        if (end < text.size() && text[end] == '\n' && !line.empty())
            lines.push_back(std::exchange(line, {}));
        at = end + 1;
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

}   // namespace

void compose_anim_view(const ripper_state &ripper, BITMAP *target, const browser_state &state, const anim_view &view,
                       const std::string &palette_text)
{
    clear_bitmap(target);
    const int white = makecol(255, 255, 255);
    hline(target, 0, reference_y, view_width - 1, white);
    vline(target, reference_x, 0, view_height - 1, white);

    if (anim_has_frames(view))
        draw_frame(ripper, target, view.shown.value.frames[std::size_t(view.frame)]);

    draw_color_swatches(ripper, target);

    const int text = makecol(200, 200, 200);
    auto line = [&](int y, const char *s) { textout_ex(target, font, s, 0, y, text, -1); };
    char buf[96];
    std::snprintf(buf, sizeof buf, "costume: %d/%d", state.current_costume, ripper.costume_count - 1);
    line(0, buf);
    std::snprintf(buf, sizeof buf, "colors: %d", ripper.color_count);
    line(8, buf);
    if (view.current < 0) {
        line(16, "no animation records");
    } else {
        const animation &a = view.shown.value;
        const int record = anim_record(view);
        std::snprintf(buf, sizeof buf, "record: %d", record);
        line(16, buf);
        const char *name = chore_name(record / 4);
        std::snprintf(buf, sizeof buf, *name ? "chore: %d %s" : "chore: %d", record / 4, name);
        line(24, buf);
        std::snprintf(buf, sizeof buf, "direction: %s", direction_name(record & 3));
        line(32, buf);
        if (view.shown.ok()) {
            line(40, a.mirrored ? "mirrored: yes" : "mirrored: no");
            std::snprintf(buf, sizeof buf, "frame: %d/%d", view.frame, int(a.frames.size()));
            line(48, buf);
            if (a.loop_start >= 0)
                std::snprintf(buf, sizeof buf, "loop start: %d", a.loop_start);
            else
                std::snprintf(buf, sizeof buf, "loop start: none");
            line(56, buf);
            line(64, view.paused ? "paused" : "playing");
        } else {
            // Below the reference line, where the frame would be: a long
            // message has the whole width there.
            int y = reference_y + 8;
            for (const std::string &l : wrapped(view.shown.error, 39)) {
                if (y > 168)
                    break;
                line(y, l.c_str());
                y += 8;
            }
        }
    }
    line(72, palette_text.c_str());
    line(80, ripper.costume_mode == MODE_DOTT ? "mode: DOTT" : "mode: MI2");

    const int right = view_width - 1;
    const char *const help[] = {"left/right: record", "up/down: direction", "pgdn/pgup: costume", "space: pause",
                                ",/.: step frame",    "p: palette",         "a: pictures",        "esc: exit"};
    for (int i = 0; i < int(std::size(help)); ++i)
        textprintf_right_ex(target, font, right, 8 * i, text, -1, "%s", help[i]);
}
