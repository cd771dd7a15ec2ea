// pakvel-export FILE.LEC DIR: Allegro without a screen, then the export.
#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>

#include "export.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) {
        std::fprintf(stderr, "pakvel-export: cannot start Allegro: %s\n", allegro_error);
        return export_failed;
    }
    return run_export(argc, argv, stdout, stderr);
}
