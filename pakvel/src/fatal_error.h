// The ripper's single error path, for every part that can end the program.
#pragma once

#include <functional>

// Leaves the graphics mode, shows the message, shuts Allegro down.
// The caller gives up at once and returns false up to main.
void fatal_error(const char *message);

// Tests capture messages instead of showing them; pass nullptr to restore.
// Returns the hook it replaces.
std::function<void(const char *)> set_fatal_error_hook(std::function<void(const char *)> hook);
