// Start-up, graphics mode and the single error path.
#include "pakvel.h"

#include <utility>

static std::function<void(const char *)> g_fatal_hook;

void set_fatal_error_hook(std::function<void(const char *)> hook)
{
    g_fatal_hook = std::move(hook);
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

int run_pakvel(int argc, char *argv[])
{
    (void)argc;
    (void)argv;
    return 1; // placeholder until start-up is built
}
