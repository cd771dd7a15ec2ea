// Start-up of the ripper.
#pragma once

#include "fatal_error.h"

#include <string>

// The whole program after Allegro's magic main: returns the exit code.
int run_pakvel(int argc, char *argv[]);

// When Allegro cannot start (no X display, mostly) it shows nothing itself,
// and allegro_message has nowhere to go: this one line, for standard error,
// says why. allegro_error_text is Allegro's own reason, often empty;
// display is the DISPLAY setting or null.
std::string start_failure_message(const char *allegro_error_text, const char *display);
