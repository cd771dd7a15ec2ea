// The costume's animations: which picture each limb (table) shows in each
// frame of each record, composed into whole frames around the reference
// point. Pure: a costume value in, frames or the reason they cannot be made out.
//
// A record r is chore r / 4 in direction r & 3 (0 west, 1 east, 2 south,
// 3 north). Playing one: the init record of its direction (4 + (r & 3)) is
// started first when it is defined and is not r, then r; frame 0 shows every
// active limb's start command, and each frame after moves every active limb
// one command on (back to its start when looping, holding its last when
// playing once). The frames end when the limbs' state (cursor and stopped
// flag, as each frame is drawn) repeats one seen before, which is where the
// loop starts, or at max_animation_frames.
#pragma once

#include "costume_data.h"
#include "outcome.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

constexpr int max_animation_frames = 1000;

// What composing one animation may take: every frame's area and every
// picture drawn into it, in pixels. Real animations take a few hundred
// thousand; a damaged one could ask for 1000 frames of thousands of pixels
// square.
constexpr std::uint64_t max_animation_pixels = std::uint64_t(64) << 20;

// Command bytes below this name a picture of the limb's own list.
constexpr std::uint8_t first_special_command = 0x71;
constexpr std::uint8_t stop_command = 0x79;   // the limb draws nothing until started again
constexpr std::uint8_t start_command = 0x7A;
constexpr std::uint16_t limb_off = 0xFFFF;   // a record's start value that switches a limb off

struct anim_frame {
    // The frame's drawn pixels, placed relative to the costume's reference point (the anchor):
    // pixel (i, j) of `pixels` lies at anchor + (left + i, top + j). Mirroring is already applied.
    // A frame that draws nothing has width == height == 0 and no pixels.
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> pixels;   // colour numbers, row-major, 0 = transparent
};

struct animation {
    int record = 0;   // r
    int chore = 0;   // r / 4
    int direction = 0;   // r & 3: 0 west, 1 east, 2 south, 3 north
    bool mirrored = false;
    std::vector<anim_frame> frames;
    int loop_start = -1;   // frame index where the loop starts; -1 when the 1000-frame cap was hit
};

// One animation, or the message saying what is wrong with the costume's animation data.
using animation_result = outcome<animation>;

// The records a costume defines (table entry not 0, mask not 0), rising.
// A record whose mask lies outside the block is listed too, so that playing
// it reports the damage.
std::vector<int> defined_records(const costume_data &costume);

// Plays record r on its own (the init record of the same direction first).
animation_result play_record(const costume_data &costume, int record);

// "west", "east", "south" or "north" for r & 3.
const char *direction_name(int direction);

// The smallest box, relative to the anchor, that holds every frame's drawn
// pixels; width and height 0 when no frame draws anything.
struct anim_bounds {
    int left = 0, top = 0, width = 0, height = 0;
};
anim_bounds animation_bounds(const animation &anim);

// ---- the engine underneath, for playing records one after another ----

struct limb_state {
    bool active = false;
    bool play_once = false;
    bool stopped = false;   // belongs to the limb: survives the start of another record
    int start = 0;   // command window [start, last], indexes into the command array
    int last = 0;
    int cursor = 0;
};

class costume_player {
public:
    // The costume must outlive the player.
    explicit costume_player(const costume_data &costume);

    // Starts record r: only the limbs its mask names change. Empty, or the
    // message naming what is wrong with the record (then nothing changed).
    std::string start(int record);

    // Draws the frame the limbs stand on (applying its stop and start
    // commands), then moves every active limb on. Empty, or the message when
    // the pixel budget of max_animation_pixels is spent.
    std::string next_frame(anim_frame &frame, bool mirrored);

    const std::array<limb_state, max_tables> &limbs() const { return limbs_; }

    // The stop and start commands under the cursors applied, as the next
    // frame will be drawn: what the loop detection compares.
    void apply_commands();

private:
    const costume_picture *limb_picture(int limb, int image);
    std::string over_budget();

    const costume_data &costume_;
    std::array<limb_state, max_tables> limbs_{};
    std::map<std::size_t, costume_picture> decoded_;   // pictures outside the browser's slots
    std::uint64_t pixels_spent_ = 0;
    bool over_budget_ = false;
};
