// A one-line progress bar on standard error, drawn only when that is a
// terminal: scripts and pipes see nothing of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace tvcli {

class ProgressBar {
public:
    // Draws on `out` when `enabled` and `out` is a terminal.
    ProgressBar(std::FILE *out, std::size_t total, bool enabled);
    ~ProgressBar();
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    bool active() const { return m_active; }

    // `done` of the total are finished; `label` (UTF-8) names the current
    // one. Redrawn a few times a second at most, and at the end.
    void update(std::size_t done, std::string_view label);

    // A line of its own (a warning) above the bar.
    void printLine(std::string_view line);

    // Takes the bar off the screen; later updates draw nothing.
    void finish();

private:
    void draw();
    void clear();

    std::FILE *m_out;
    std::size_t m_total;
    std::size_t m_done = 0;
    std::string m_label;
    bool m_active;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_lastDraw{};
};

} // namespace tvcli
