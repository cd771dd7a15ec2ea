// A tree of about 1 GB in 10,000 files spread over nested folders, the same
// bytes in every run, and the rounds that time whole commands against it:
// shared by the benchmarks that write bundles and extract them.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tvbench {

constexpr int kTreeEntries = 10000;
constexpr std::int64_t kTreeBytes = 1'000'000'000;

// Paths like "area3/sub07/deep1/file04567.bin", grouped by folder as real
// bundles are.
inline std::string bigTreePath(int i)
{
    char name[96];
    std::snprintf(name, sizeof name, "area%d/sub%02d/deep%d/file%05d.bin", i / 2500, (i / 100) % 25, (i / 20) % 5, i);
    return name;
}

// Every file's size, from 0 to twice the mean, and its bytes: a window into
// 1 MiB of noise.
struct BigTree {
    std::vector<std::size_t> sizes;
    std::vector<std::uint8_t> noise;

    const char *data(int i) const
    {
        const std::size_t from = std::size_t(i * 4099) % (noise.size() - sizes[std::size_t(i)]);
        return reinterpret_cast<const char *>(noise.data() + from);
    }
};

inline BigTree bigTree()
{
    BigTree t;
    std::mt19937 rng(7);
    const std::int64_t mean = kTreeBytes / kTreeEntries;
    std::uniform_int_distribution<std::int64_t> size(0, 2 * mean);
    for (int i = 0; i < kTreeEntries; ++i)
        t.sizes.push_back(std::size_t(size(rng)));
    t.noise.resize(1 << 20);
    for (auto &c : t.noise)
        c = std::uint8_t(rng());
    return t;
}

// Writes the files below `root`; gives back how many bytes they hold.
inline std::int64_t writeBigTree(const BigTree &t, const std::filesystem::path &root)
{
    std::int64_t bytes = 0;
    for (int i = 0; i < kTreeEntries; ++i) {
        const std::filesystem::path file = root / bigTreePath(i);
        std::filesystem::create_directories(file.parent_path());
        const std::size_t n = t.sizes[std::size_t(i)];
        std::ofstream(file, std::ios::binary).write(t.data(i), std::streamsize(n));
        bytes += std::int64_t(n);
    }
    return bytes;
}

// A shell command that must succeed: a benchmark without its inputs means nothing.
inline void runOrExit(const std::string &command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// Every timed run's seconds, by the key its benchmark gave.
inline std::map<std::string, std::vector<double>> &timedSeconds()
{
    static std::map<std::string, std::vector<double>> seconds;
    return seconds;
}

// One untimed round first (the first run after the inputs were written pays
// for settling the file system's fresh metadata), then each timed round
// after `fresh` has cleared the previous output, untimed.
template <class Fixture, class Fresh, class Work>
void timed(benchmark::State &state, const char *key, Fixture &f, Fresh fresh, Work work)
{
    fresh(f);
    work(f);
    for (auto _ : state) {
        fresh(f);
        const auto start = std::chrono::steady_clock::now();
        work(f);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        timedSeconds()[key].push_back(took.count());
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
    fresh(f);
}

// Each key's runs in milliseconds, the key padded to `width`.
inline void printTimedRuns(int width)
{
    for (const auto &[key, runs] : timedSeconds()) {
        std::printf("%-*s", width, key.c_str());
        for (double s : runs)
            std::printf(" %6.0f", s * 1e3);
        std::printf(" ms\n");
    }
}

} // namespace tvbench
