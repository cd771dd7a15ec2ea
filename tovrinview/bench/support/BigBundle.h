// A bundle of 100,000 entries with names of 20 to 40 characters in 37
// folders, the same bytes in every run, written once per benchmark program;
// the same entries in the older layout too.
#pragma once

#include "BundleBuilder.h"
#include "OlderBundleBuilder.h"

#include <random>
#include <string>
#include <vector>

namespace tvbench {

constexpr int kBigBundleEntries = 100000;

// Hands every entry's name and data to `add`.
template <class Add>
void bigBundleEntries(Add add)
{
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> length(20, 40), letter(0, 25);
    const char *exts[] = {".bmp", ".til", ".tab", ".tga", ".laf", ".lua", ".cos", ".wvc"};
    for (int i = 0; i < kBigBundleEntries; ++i) {
        std::string name = "dir" + std::to_string(i % 37) + "\\";
        const int n = length(rng);
        while (int(name.size()) < n - 4)
            name += char('a' + letter(rng));
        name += exts[i % 8];
        add(name, std::vector<std::uint8_t>(std::size_t(i % 5), std::uint8_t(i)));
    }
}

inline tvtest::TempDir &bigBundleDir()
{
    static tvtest::TempDir dir;
    return dir;
}

inline const std::string &bigBundlePath()
{
    static const std::string path = [] {
        tvtest::BundleBuilder b;
        bigBundleEntries([&b](std::string name, std::vector<std::uint8_t> data) { b.add(name, data); });
        return bigBundleDir().write("big.lab", b.bytes());
    }();
    return path;
}

inline const std::string &bigOlderBundlePath()
{
    static const std::string path = [] {
        tvtest::OlderBundleBuilder b;
        bigBundleEntries([&b](std::string name, std::vector<std::uint8_t> data) { b.add(name, data); });
        return bigBundleDir().write("big-older.lab", b.bytes());
    }();
    return path;
}

} // namespace tvbench
