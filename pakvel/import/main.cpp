// pakvel-import FILE.LEC DIR.
#include "import.h"
#include "staged_file.h"

#include <malloc.h>

#include <cstdio>
#include <exception>
#include <new>

int main(int argc, char **argv)
{
    // Pictures, their PNG files and decoded costumes come and go by the
    // thousand: freed memory is kept for the next ones rather than given
    // back to the system and faulted in again page by page.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    // Stopped with Ctrl-C or kill, it leaves no half-written file behind.
    remove_staged_files_on_signals();
    try {
        return run_import(argc, argv, stdout, stderr);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%s: Not enough memory; nothing was written\n", import_program_name);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", import_program_name, e.what());
    }
    return import_failed;
}
