// The shared scratch folder under the name the ripper's tests use; its files
// are named by plain strings, as the command lines they go into.
#pragma once

#include "testsupport/Files.h"

#include <string>

class temp_dir : public testsupport::TempDir {
public:
    temp_dir() : testsupport::TempDir("pakvel") {}
    std::string file(const std::string &name) const { return testsupport::TempDir::file(name).string(); }
};
