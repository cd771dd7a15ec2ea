// pakvel-import FILE.LEC DIR.
#include "import.h"

#include <cstdio>
#include <exception>
#include <new>

int main(int argc, char **argv)
{
    try {
        return run_import(argc, argv, stdout, stderr);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%s: Not enough memory; nothing was written\n", import_program_name);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", import_program_name, e.what());
    }
    return import_failed;
}
