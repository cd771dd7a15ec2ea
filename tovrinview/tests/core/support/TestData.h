// Small files kept with the tests (tests/core/data): damaged bundles that
// once broke the viewer, kept byte for byte as they were found.
#pragma once

#include <filesystem>
#include <string_view>

namespace tvtest {

inline std::filesystem::path testDataFile(std::string_view name)
{
    return std::filesystem::path(TV_TEST_DATA_DIR) / name;
}

} // namespace tvtest
