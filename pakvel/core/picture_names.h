// How saved pictures are named, whatever their format.
#pragma once

#include <string>

// "c<costume>_t<table>_i<image>.<extension>"
std::string image_file_name(int costume, int table, int image, const char *extension);
