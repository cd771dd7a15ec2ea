// The ripper's single error path, for every part that can end the program.
#pragma once

#include <functional>
#include <string>

// Leaves the graphics mode, shows the message, shuts Allegro down.
// The caller gives up at once and returns false up to main.
void fatal_error(const char *message);
// fatal_error for a message of the core (outcome.h), which carries no
// newline: the screen shows it ended by one, as all the ripper's messages.
void fatal_core_error(const std::string &message);

// Tests capture messages instead of showing them; pass nullptr to restore.
// Returns the hook it replaces.
std::function<void(const char *)> set_fatal_error_hook(std::function<void(const char *)> hook);
