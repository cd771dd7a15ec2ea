// The browser's animation view as state: which record of the current
// costume plays, which of its frames shows, and whether it plays or stands
// still, and what the view's keys do to it. Kept apart from the screen so it
// runs without one; the window owns the timer and its drawing reads this.
#pragma once

#include "animation.h"
#include "browse_state.h"

#include <functional>
#include <string>
#include <vector>

// One frame every this many milliseconds while the view plays.
constexpr int anim_frame_ms = 100;

// Plays one record of the current costume (the engine's play_record, bound
// to the costume).
using record_player = std::function<animation_result(int record)>;

struct anim_view {
    std::vector<int> records;   // the costume's defined records, rising
    int current = -1;   // index into records; -1 when the costume has none
    animation_result shown;   // the current record played, or why it cannot be
    int frame = 0;
    bool paused = false;
};

// Opens the view on the costume's walk (chore 2, its first defined
// direction), else on its first defined record, playing from frame 0.
void open_anim_view(anim_view &view, std::vector<int> records, const record_player &play);

// True when the view has a frame to show.
bool anim_has_frames(const anim_view &view);
// True when the timer moves the view on: playing, with more than one frame.
bool anim_is_running(const anim_view &view);

// One tick of the timer: the next frame while playing. True when the shown
// frame changed.
bool anim_tick(anim_view &view);

// The frame after `frame` in playing order: the one after it, and after the
// last the loop start (frame 0 when the frames hit the cap without a loop).
int anim_next_frame(const animation &anim, int frame);
// The frame before: the one before it, and before frame 0 the last.
int anim_previous_frame(const animation &anim, int frame);

// Applies one key of the animation view: left/right the defined records,
// up/down the four directions of the chore (round), pause pauses and
// resumes, step_back and step_forward one frame back or on while paused.
// True when the view changed; other keys are not the view's and change nothing.
bool anim_view_key(anim_view &view, browse_key key, const record_player &play);

// The record on show, -1 when the costume has none.
int anim_record(const anim_view &view);

// The usual name of a chore ("walk", ...); "" for a costume's own chores.
const char *chore_name(int chore);
