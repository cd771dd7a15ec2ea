#include "picture_names.h"

#include <cstdio>

std::string image_file_name(int costume, int table, int image, const char *extension)
{
    char name[64];
    std::snprintf(name, sizeof name, "c%d_t%d_i%d.%s", costume, table, image, extension);
    return name;
}
