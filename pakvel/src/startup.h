// Start-up of the ripper and its single error path.
#pragma once

#include <functional>
#include <string>

// Leaves the graphics mode, shows the message, shuts Allegro down.
// The caller gives up at once and returns false up to main.
void fatal_error(const char *message);

// Tests capture messages instead of showing them; pass nullptr to restore.
// Returns the hook it replaces.
std::function<void(const char *)> set_fatal_error_hook(std::function<void(const char *)> hook);

// The whole program after Allegro's magic main: returns the exit code.
int run_pakvel(int argc, char *argv[]);

// When Allegro cannot start (no X display, mostly) it shows nothing itself,
// and allegro_message has nowhere to go: this one line, for standard error,
// says why. allegro_error_text is Allegro's own reason, often empty;
// display is the DISPLAY setting or null.
std::string start_failure_message(const char *allegro_error_text, const char *display);
