// A directory tree read back whole, to compare what an extraction wrote
// with what it should have written.
#pragma once

#include "BundleBuilder.h"

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tvtest {

// Relative path ("a/b.txt") -> the file's bytes, or nothing for a directory.
using Tree = std::map<std::string, std::optional<std::vector<std::uint8_t>>>;

inline Tree readTree(const std::filesystem::path &root)
{
    Tree tree;
    if (!std::filesystem::exists(root))
        return tree;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string rel = std::filesystem::relative(e.path(), root).generic_string();
        if (e.is_directory())
            tree[rel] = std::nullopt;
        else
            tree[rel] = readFile(e.path());
    }
    return tree;
}

// Readable differences for a failed comparison.
inline std::string describeTree(const Tree &tree)
{
    std::string out;
    for (const auto &[path, bytes] : tree)
        out += path + (bytes ? " (" + std::to_string(bytes->size()) + " bytes)\n" : "/\n");
    return out;
}

} // namespace tvtest
