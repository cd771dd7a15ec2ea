// pakvel-import FILE.LEC DIR.
#include "import.h"
#include "os_file.h"
#include "staged_file.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

namespace {

// The helper threads take their memory from the one heap, and the heap's
// first few hundred megabytes lie in 2 MB pages where the system lends them:
// each helper's own heap grew a page at a time, one system call and one
// page fault for every few pictures, which cost more than decoding them.
// Only address space is set aside here; pages are taken when first used.
void reserve_heap_in_large_pages()
{
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TOP_PAD, 64 << 20);
    constexpr std::size_t piece = std::size_t(16) << 20, pieces = 16;
    void *taken[pieces] = {};
    for (std::size_t i = 0; i < pieces; ++i)
        taken[i] = std::malloc(piece);
    for (std::size_t i = 0; i < pieces; ++i)
        if (taken[i])
            advise_huge_pages(taken[i], piece);
    for (std::size_t i = pieces; i-- > 0;)
        std::free(taken[i]);
}

}   // namespace

int main(int argc, char **argv)
{
    // Pictures, their PNG files and decoded costumes come and go by the
    // thousand: freed memory is kept for the next ones rather than given
    // back to the system and faulted in again page by page.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    reserve_heap_in_large_pages();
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
