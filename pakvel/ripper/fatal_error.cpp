// The single error path: leave the window, show the message, shut Allegro down.
#include "fatal_error.h"

#include <allegro.h>

void fatal_error(const char *message)
{
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    allegro_message("%s", message);
    allegro_exit();
}

void fatal_core_error(const std::string &message)
{
    fatal_error((message + "\n").c_str());
}
