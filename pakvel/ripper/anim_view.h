// The browser's animation view on the screen; its state and keys are the
// core's (anim_state.h).
#pragma once

#include "anim_state.h"

#include <string>

struct BITMAP;
struct ripper_state;

// Composes the animation view of the current costume on a 320x200 bitmap:
// the frame at the reference point, the colour swatches and the texts.
// `palette_text` names the room palette in use.
void compose_anim_view(const ripper_state &ripper, BITMAP *target, const browser_state &state, const anim_view &view,
                       const std::string &palette_text);
