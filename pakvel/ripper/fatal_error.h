// The ripper's single error path, at its edge: the start-up shows the
// reason the rest of the ripper gives back (outcome.h) and stops.
#pragma once

#include <string>

// Leaves the graphics mode, shows the message, shuts Allegro down.
void fatal_error(const char *message);
// fatal_error for a message of the core (outcome.h), which carries no
// newline: the screen shows it ended by one, as all the ripper's messages.
void fatal_core_error(const std::string &message);
