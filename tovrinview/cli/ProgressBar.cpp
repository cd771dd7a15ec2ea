/*
 * Keeps a one-line progress bar up to date by rewriting a single terminal line with a carriage
 * return and an erase-to-end-of-line sequence. update() stores the count and label and passes them
 * to draw() at a limited rate. printLine() erases the bar, writes its text and redraws the bar
 * from that stored state. finish() erases the bar and turns it off for good; the destructor calls
 * it too.
 */
#include "ProgressBar.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tvcli {

namespace {

int terminalColumns(std::FILE *out)
{
    winsize ws{};
    if (::ioctl(::fileno(out), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

// The start of `text` that fills at most `columns` characters, cut
// between two UTF-8 sequences.
std::string_view fitColumns(std::string_view text, std::size_t columns)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        // Tested at a character's first byte, so the cut falls before it: "aéb" at 2 columns keeps
        // the 3 bytes of "aé".
        if (chars == columns)
            return text.substr(0, i);
        ++chars;
    }
    return text;
}

} // namespace

ProgressBar::ProgressBar(std::FILE *out, std::size_t total, bool enabled)
    : m_out(out), m_total(total), m_active(enabled && ::isatty(::fileno(out)))
{
}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(std::size_t done, std::string_view label)
{
    if (!m_active)
        return;
    m_done = done;
    const auto now = std::chrono::steady_clock::now();
    // A terminal takes a redraw ten times a second; more would only cost.
    if (m_drawn && done < m_total && now - m_lastDraw < std::chrono::milliseconds(100))
        return;
    m_label.assign(label);
    m_lastDraw = now;
    draw();
}

void ProgressBar::printLine(std::string_view line)
{
    if (m_active)
        clear();
    std::fwrite(line.data(), 1, line.size(), m_out);
    std::fputc('\n', m_out);
    // m_drawn stays true through clear(), which is how a bar that was on the screen is known to
    // need redrawing.
    if (m_active && m_drawn)
        draw();
    std::fflush(m_out);
}

void ProgressBar::finish()
{
    if (!m_active)
        return;
    clear();
    m_active = false;
}

void ProgressBar::draw()
{
    const int columns = terminalColumns(m_out);
    // An empty total counts as 1, which avoids dividing by zero.
    const std::size_t total = m_total == 0 ? 1 : m_total;
    const std::size_t done = m_done > total ? total : m_done;
    const int barWidth = columns >= 60 ? 30 : 10;
    const int filled = int(double(done) / double(total) * barWidth);

    std::string line = "\r[";
    line.append(std::size_t(filled), '#');
    line.append(std::size_t(barWidth - filled), '.');
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "] %3d%% %zu/%zu ", int(100.0 * double(done) / double(total)), m_done,
                  m_total);
    line += numbers;
    // The carriage return takes no column. One column stays free at the right: with 80 columns and
    // 45 used, the label gets 34.
    const std::size_t used = line.size() - 1;
    if (std::size_t(columns) > used + 1)
        line += fitColumns(m_label, std::size_t(columns) - used - 1);
    line += "\x1b[K"; // the rest of an older, longer line goes
    std::fwrite(line.data(), 1, line.size(), m_out);
    std::fflush(m_out);
    m_drawn = true;
}

void ProgressBar::clear()
{
    if (!m_drawn)
        return;
    std::fputs("\r\x1b[K", m_out);
    std::fflush(m_out);
}

} // namespace tvcli
