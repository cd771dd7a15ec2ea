// Start-up and graphics mode.
#include "startup.h"

#include <allegro.h>

#include "browser.h"
#include "lec_reader.h"
#include "ripper_state.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

// Windowed 640x480 in the desktop's depth if possible, else the first of the
// fixed high/true-colour depths that works. The desktop depth is tried first
// whatever it is, so a depth may be tried twice.
static bool open_window()
{
    const int depths[] = {desktop_color_depth(), 15, 16, 24, 32};
    for (int depth : depths) {
        set_color_depth(depth);
        if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 0, 0) >= 0)
            return true;
    }
    return false;
}

// Text is drawn without a background from here on. Allegro 4.4 still keeps
// the old state-based call, though marked deprecated.
static void transparent_text()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    text_mode(-1);
#pragma GCC diagnostic pop
}

std::string start_failure_message(const char *allegro_error_text, const char *display)
{
    std::string reason;
    if (allegro_error_text && *allegro_error_text)
        reason = allegro_error_text;
    else if (!display)
        reason = "no X display (DISPLAY is not set)";
    else if (!*display)
        reason = "no X display (DISPLAY is empty)";
    else
        reason = std::string("the X display \"") + display + "\" cannot be opened";
    // One line, whatever the reason held.
    for (char &c : reason)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!reason.empty() && reason.back() == ' ')
        reason.pop_back();
    return "pakvel: cannot start Allegro: " + reason;
}

int run_pakvel(int argc, char *argv[])
{
    if (allegro_init() != 0) {
        std::fprintf(stderr, "%s\n", start_failure_message(allegro_error, std::getenv("DISPLAY")).c_str());
        // The usage text would have gone through Allegro too.
        if (argc != 2)
            std::fputs("Syntax is pakvel <lecfile>\n", stderr);
        return 1;
    }
    set_window_title("Grelby Costume Ripper v1.5");

    if (argc != 2) {
        allegro_message("Syntax is pakvel <lecfile>\n");
        allegro_exit();
        return 1;
    }

    install_keyboard();

    if (!open_window()) {
        fatal_error("You need a DirectX compatible video card capable of true/high color\n"
                    "in order to run this util\n");
        return 1;
    }

    set_display_switch_mode(SWITCH_PAUSE);
    clear_bitmap(screen);
    transparent_text();

    // On the heap: the costume's image records alone take some 70 KB.
    auto ripper = std::make_unique<ripper_state>();
    outcome<done> run = load_lec_file(*ripper, argv[1]);
    if (run.ok())
        run = browse_costumes(*ripper);
    if (!run.ok()) {
        fatal_core_error(run.error);
        // Allegro is shut down after fatal_error and may not destroy the
        // costume's bitmaps any more: they go with the process.
        static_cast<void>(ripper.release());
        return 1;
    }

    allegro_exit();
    return 0;
}
