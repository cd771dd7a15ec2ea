// pakvel-export FILE.LEC DIR.
#include "export.h"

#include <malloc.h>

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    // Pictures and their PNG bytes come and go by the thousand: freed memory
    // is kept for the next ones rather than given back to the system and
    // faulted in again page by page.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    try {
        return run_export(argc, argv, stdout, stderr);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pakvel-export: %s\n", e.what());
        return export_failed;
    }
}
