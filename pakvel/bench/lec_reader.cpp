// Speed of the LEC reader on a 50 MB file: the XOR decoding alone, decoding
// plus the block walk in memory, and the whole load from a (cached) file.
#define ALLEGRO_NO_MAGIC_MAIN
#include "bench_main.h"
#include "lec_builder.h"
#include "pakvel.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// One ripper for the whole run, as the program has; it outlives Allegro,
// so it is never destroyed.
ripper_state &ripper = *new ripper_state;

// 200 rooms of about 250 KB: a room image, five costumes and two sounds
// each, 1000 costumes in all.
const lec::bytes &coded_file()
{
    static const lec::bytes file = [] {
        using namespace lec;
        std::vector<bytes> rooms;
        for (int r = 0; r < 200; ++r) {
            std::vector<bytes> rest;
            for (int c = 0; c < 5; ++c)
                rest.push_back(cost(bytes(10 * 1024, std::uint8_t(c))));
            for (int s = 0; s < 2; ++s)
                rest.push_back(block("SOUN", bytes(50 * 1024, 0x80)));
            rooms.push_back(
                lflf(room({block("RMHD", bytes(6, 0)), clut(), block("RMIM", bytes(100 * 1024, 1))}), rest));
        }
        return xor_coded(lec_file(rooms));
    }();
    return file;
}

void report(benchmark::State &state, std::size_t bytes_per_round)
{
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes_per_round));
}

void BM_XorDecode(benchmark::State &state)
{
    std::vector<unsigned char> buffer(coded_file().begin(), coded_file().end());
    for (auto _ : state) {
        xor_decode(buffer.data(), buffer.size());
        benchmark::ClobberMemory();
    }
    report(state, buffer.size());
}
BENCHMARK(BM_XorDecode)->Unit(benchmark::kMillisecond);

void BM_DecodeAndWalk(benchmark::State &state)
{
    const lec::bytes &file = coded_file();
    std::vector<unsigned char> buffer(file.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(buffer.data(), file.data(), file.size());
        state.ResumeTiming();
        xor_decode(buffer.data(), buffer.size());
        const outcome<lec_index> index = index_lec(buffer.data(), buffer.size());
        if (!index.ok() || index.value.costumes.size() != 1000)
            state.SkipWithError("the walk did not list the 1000 costumes");
        benchmark::DoNotOptimize(index.value.costumes.data());
    }
    report(state, file.size());
}
BENCHMARK(BM_DecodeAndWalk)->Unit(benchmark::kMillisecond);

void BM_LoadLecFile(benchmark::State &state)
{
    temp_dir dir;
    const std::string path = dir.file("bench.lec");
    lec::write_file(path, coded_file());
    for (auto _ : state) {
        if (const outcome<done> loaded = load_lec_file(ripper, path.c_str()); !loaded.ok()) {
            state.SkipWithError(loaded.error.c_str());
            break;
        }
        state.PauseTiming();
        free_file_buffer(ripper);
        state.ResumeTiming();
    }
    report(state, coded_file().size());
}
BENCHMARK(BM_LoadLecFile)->Unit(benchmark::kMillisecond);

}   // namespace

int main(int argc, char **argv)
{
    return run_benchmarks(argc, argv);
}
