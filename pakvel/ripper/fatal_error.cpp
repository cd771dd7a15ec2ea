// The single error path: leave the window, show the message, shut Allegro down.
#include "fatal_error.h"

#include <allegro.h>

#include <utility>

// A global because fatal_error takes only its message, as every part of the
// ripper calls it; tests set it to collect the messages instead.
static std::function<void(const char *)> g_fatal_hook;

std::function<void(const char *)> set_fatal_error_hook(std::function<void(const char *)> hook)
{
    return std::exchange(g_fatal_hook, std::move(hook));
}

void fatal_error(const char *message)
{
    if (g_fatal_hook) {
        g_fatal_hook(message);
        return;
    }
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    allegro_message("%s", message);
    allegro_exit();
}

void fatal_core_error(const std::string &message)
{
    fatal_error((message + "\n").c_str());
}
