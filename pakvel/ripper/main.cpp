#include "pakvel.h"
#include "ToolsVersion.h"

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    // Answered before Allegro starts, so that it works without a display
    // (packaging checks and scripts ask for it); a LEC file of that name is
    // still reachable as ./--version.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("pakvel " TOOLS_VERSION);
        return 0;
    }
    return run_pakvel(argc, argv);
}
END_OF_MAIN()
