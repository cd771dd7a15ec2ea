// A bundle of 100,000 entries with names of 20 to 40 characters in 37
// folders, the same bytes in every run, written once per benchmark program.
#pragma once

#include "BundleBuilder.h"

#include <random>
#include <string>
#include <vector>

namespace tvbench {

constexpr int kBigBundleEntries = 100000;

inline const std::string &bigBundlePath()
{
    static tvtest::TempDir dir;
    static const std::string path = [] {
        std::mt19937 rng(42);
        std::uniform_int_distribution<int> length(20, 40), letter(0, 25);
        tvtest::BundleBuilder b;
        const char *exts[] = {".bmp", ".til", ".tab", ".tga", ".laf", ".lua", ".cos", ".wvc"};
        for (int i = 0; i < kBigBundleEntries; ++i) {
            std::string name = "dir" + std::to_string(i % 37) + "\\";
            const int n = length(rng);
            while (int(name.size()) < n - 4)
                name += char('a' + letter(rng));
            name += exts[i % 8];
            b.add(name, std::vector<std::uint8_t>(std::size_t(i % 5), std::uint8_t(i)));
        }
        return dir.write("big.lab", b.bytes());
    }();
    return path;
}

} // namespace tvbench
