// The main window stepping through a bundle one entry per 30 ms (a held
// arrow key) with the preview pane and with the pane hidden: the demo's
// pictures and 200 TGA images of 4096x4096 pixels at 32 bits. Measured:
// each keystroke to the list's selection changing (median, worst; the aim is
// 20 ms at the worst), and the last keystroke to the newest entry's preview
// on screen, against decoding that picture alone (the aim is 1.2 times).
#include "BenchMain.h"
#include "BenchWindow.h"
#include "EntryList.h"
#include "PictureFixtures.h"
#include "PictureEntry.h"
#include "Preview.h"
#include "PreviewPane.h"

#include <QApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int kBigPictures = 200;
constexpr int kSide = 4096;
constexpr auto kKeyStep = std::chrono::milliseconds(30);

std::vector<double> g_selectWithPane, g_selectWithout, g_previewShown, g_decodeAlone, g_previewAlone;

// The demo's pictures, then 200 entries of one 4096x4096 32-bit TGA: the
// records all point at the same bytes, so the bundle takes 64 MiB of disk,
// not 12.8 GiB, while every entry is a picture of its own to the window.
const std::string &bundlePath()
{
    static tvtest::TempDir dir;
    static const std::string path = [] {
        tvtest::BundleBuilder b;
        for (const auto &picture : picturetest::demoPictures())
            b.add(picture.name, picture.bytes);
        const std::size_t first = picturetest::demoPictures().size();
        std::vector<std::uint8_t> tga(18, 0);
        tga[2] = 2;
        tga[12] = tga[14] = std::uint8_t(kSide & 0xFF), tga[13] = tga[15] = std::uint8_t(kSide >> 8);
        tga[16] = 32;
        tga[17] = 0x28; // top row first, 8 bits of alpha
        tga.resize(18 + std::size_t(kSide) * kSide * 4);
        for (std::size_t i = 18; i < tga.size(); ++i)
            tga[i] = std::uint8_t(i * 2654435761u >> 24);
        const auto size = std::int32_t(tga.size());
        b.add("big\\texture000.tga", std::move(tga));
        for (int i = 1; i < kBigPictures; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "big\\texture%03d.tga", i);
            b.add(name, std::vector<std::uint8_t>{});
            b.last().size = size;
        }
        std::vector<std::uint8_t> bytes = b.bytes();
        // Point every big entry at the first one's bytes.
        const std::size_t record = 20 + 16 * first;
        const std::uint8_t *offset = &bytes[record + 4];
        for (int i = 1; i < kBigPictures; ++i)
            std::copy(offset, offset + 4, &bytes[record + 16 * std::size_t(i) + 4]);
        return dir.write("preview.lab", bytes);
    }();
    return path;
}

void pressDown(QWidget *list)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(list, &press);
    QApplication::sendEvent(list, &release);
}

// Steps through every entry; the events of the rest of each 30 ms are
// handled as they come, as the event loop would.
void walk(benchmark::State &state, bool withPane, std::vector<double> &select)
{
    tvbench::BenchWindow window;
    TMainForm &form = window.form;
    tvtest::previewPane(form)->setVisible(withPane);
    window.open(QString::fromStdString(bundlePath()));
    if (tvtest::entryList(form)->count() < kBigPictures) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        tvtest::entryList(form)->setFocus();
        tvtest::entryList(form)->setCurrentRow(0);
        QApplication::processEvents();
        Clock::time_point last;
        while (tvtest::entryList(form)->currentRow() < tvtest::entryList(form)->count() - 1) {
            const int row = tvtest::entryList(form)->currentRow();
            last = Clock::now();
            pressDown(tvtest::entryList(form));
            const double took = Seconds(Clock::now() - last).count();
            if (tvtest::entryList(form)->currentRow() != row + 1) {
                state.SkipWithError("the selection did not move");
                return;
            }
            select.push_back(took);
            while (Clock::now() - last < kKeyStep) {
                QApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        }
        if (withPane) {
            while (!tvtest::previewPane(form)->isShowingNewest()) {
                QApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            g_previewShown.push_back(Seconds(Clock::now() - last).count());
        }
        state.SetIterationTime(Seconds(Clock::now() - last).count());
    }
}

void BM_WalkWithPreview(benchmark::State &state) { walk(state, true, g_selectWithPane); }
// A window of its own each time, so that no kept preview shortens a walk.
BENCHMARK(BM_WalkWithPreview)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WalkWithoutPreview(benchmark::State &state) { walk(state, false, g_selectWithout); }
BENCHMARK(BM_WalkWithoutPreview)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The last big entry as the bundle's table has it.
tv::BundleEntry lastBigEntry(tv::BundleFile &file)
{
    tv::BundleEntry entry;
    entry.name = "big\\texture199.tga";
    // The big entries are the last records; each is the same picture.
    const std::vector<std::uint8_t> header = [&] {
        std::vector<std::uint8_t> h(16);
        const std::size_t record = 20 + 16 * (picturetest::demoPictures().size() + kBigPictures - 1);
        file.readAt(std::int64_t(record), h.data(), h.size());
        return h;
    }();
    auto le = [&](std::size_t at) {
        return std::int32_t(std::uint32_t(header[at]) | std::uint32_t(header[at + 1]) << 8 |
                            std::uint32_t(header[at + 2]) << 16 | std::uint32_t(header[at + 3]) << 24);
    };
    entry.record.Offset = le(4);
    entry.record.Size = le(8);
    return entry;
}

// The last entry decoded as the image window decodes it, alone.
void BM_DecodeAlone(benchmark::State &state)
{
    tv::BundleFile file;
    file.open(bundlePath());
    const tv::BundleEntry entry = lastBigEntry(file);
    for (auto _ : state) {
        const auto start = Clock::now();
        const tv::DecodedImage image = tv::readPictureEntry(tv::PictureKind::Tga, file, entry);
        const double took = Seconds(Clock::now() - start).count();
        if (image.width != kSide)
            state.SkipWithError("decode failed");
        g_decodeAlone.push_back(took);
        state.SetIterationTime(took);
    }
}
BENCHMARK(BM_DecodeAlone)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The pane's work for it on one thread, without the window: read, decode,
// scale down to a pane's size.
void BM_PreviewAlone(benchmark::State &state)
{
    tv::BundleFile file;
    file.open(bundlePath());
    const tv::BundleEntry entry = lastBigEntry(file);
    tv::PreviewRequest request;
    request.box = {400, 300};
    for (auto _ : state) {
        const auto start = Clock::now();
        const tv::EntryPreview preview = tv::makePreview(file, entry, request);
        const double took = Seconds(Clock::now() - start).count();
        if (preview.kind != tv::PreviewKind::Picture)
            state.SkipWithError("preview failed");
        g_previewAlone.push_back(took);
        state.SetIterationTime(took);
    }
}
BENCHMARK(BM_PreviewAlone)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    tvbench::runWindowBenchmarks(argc, argv);
    const auto keys = [](const char *what, const std::vector<double> &times) {
        if (times.empty())
            return;
        const double worst = *std::max_element(times.begin(), times.end());
        std::printf("keystroke to selection changed, %s / 20 ms aim: median %.2f ms, worst %.2f ms = %.2f\n", what,
                    tvbench::median(times) * 1e3, worst * 1e3, worst / 0.020);
    };
    keys("with the preview pane", g_selectWithPane);
    keys("without the preview pane", g_selectWithout);
    if (!g_previewShown.empty() && !g_decodeAlone.empty()) {
        const double shown = tvbench::median(g_previewShown), alone = tvbench::median(g_decodeAlone);
        std::printf("last keystroke to the newest 4096x4096 TGA's preview shown: median %.1f ms; decoding it alone "
                    "%.1f ms; ratio %.2f (aim 1.2)\n",
                    shown * 1e3, alone * 1e3, shown / alone);
    }
    if (!g_previewAlone.empty() && !g_decodeAlone.empty())
        std::printf("the pane's read, decode and scale on one thread: median %.1f ms = %.2f of decoding alone\n",
                    tvbench::median(g_previewAlone) * 1e3,
                    tvbench::median(g_previewAlone) / tvbench::median(g_decodeAlone));
    return 0;
}
