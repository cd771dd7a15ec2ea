// pakvel-export FILE.LEC DIR: Allegro without a screen, then the export.
#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>

#include "export.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char **argv)
{
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) {
        std::fprintf(stderr, "pakvel-export: cannot start Allegro: %s\n", allegro_error);
        return export_failed;
    }
    try {
        return run_export(argc, argv, stdout, stderr);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pakvel-export: %s\n", e.what());
        return export_failed;
    }
}
