/*
 * Carries out the steps the commands have in common: declaring shared options, opening a bundle,
 * choosing entries, and writing output, messages and bundle changes. A command usually opens its
 * bundle with openBundle, which builds on openBundleHeader, and then picks entries by name or by
 * pattern. The entries handed back are references or pointers into the bundle's table, so they are
 * valid only while that Bundle lives. Core errors are caught here and rethrown as Failure, with
 * the bundle's path in front where the core's text lacks it.
 */
#include "Command.h"

#include "CodePage.h"
#include "EntryPattern.h"
#include "ProgressBar.h"
#include "SystemCalls.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace tvcli {

// ---- options ------------------------------------------------------------------------------

void addBundleArgument(CLI::App &command, CommandLine &line)
{
    command.add_option("BUNDLE", line.bundle, "The bundle (.lab, .m4b)")->required()->type_name("");
}

void addQuietFlag(CLI::App &command, CommandLine &line, const char *help)
{
    command.add_flag("-q,--quiet", line.quiet, help);
}

void addChangeOutput(CLI::App &command, CommandLine &line)
{
    command.add_option("-o,--output", line.changeOut, "Write the result to this file and leave BUNDLE as it is")
        ->type_name("OUT");
}

std::string inPlaceNote()
{
    return "Without -o BUNDLE is changed in place; its first change keeps the original as "
           "BUNDLE.bak.\nThe result keeps the layout, the entry order and every other entry's "
           "bytes.";
}

// ---- output ---------------------------------------------------------------------------------

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

void printError(std::string_view line)
{
    // Joined first so that the whole line goes out in one call.
    const std::string text = "tovrin: " + std::string(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::string plural(std::size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// flushIfLarge acts only once the buffer has reached kPiece, so the line that crosses the limit
// needs room beyond it: with 1048575 bytes held, 4097 more still fit without a reallocation.
Stdout::Stdout() { m_buffer.reserve(kPiece + 4096); }

Stdout::~Stdout()
{
    // An exception leaving a destructor would end the program, so a write error is lost here.
    // Commands that fill the buffer call flush() themselves to have it reported.
    try {
        flush();
    } catch (...) {
    }
}

// Goes past the buffer: text still waiting there would come out after these bytes unless flushed
// first.
void Stdout::write(const std::uint8_t *data, std::size_t n)
{
    if (const int err = tv::writeAll(STDOUT_FILENO, data, n); err != 0)
        throw Failure(std::string("standard output: ") + std::strerror(err));
}

void Stdout::flush()
{
    // Also after a failed write: nothing is written twice.
    const tv::ScopeExit clear([this] { m_buffer.clear(); });
    write(reinterpret_cast<const std::uint8_t *>(m_buffer.data()), m_buffer.size());
}

void say(const std::string &text)
{
    Stdout out;
    out.buffer() = text;
    out.flush();
}

// ---- the bundle -------------------------------------------------------------------------------

std::string Bundle::where(const tv::BundleEntry *entry) const
{
    std::string text = path + ": ";
    if (entry)
        text += inQuotes(tv::displayName(entry->name)) + ": ";
    return text;
}

std::unique_ptr<Bundle> openBundleHeader(const std::string &path)
{
    auto b = std::make_unique<Bundle>();
    // Set before opening, because where() reads it for the messages below.
    b->path = path;
    try {
        b->open.openFile(path);
        b->open.readHeader();
    } catch (const tv::BundleOpenError &e) {
        throw Failure(e.what()); // names the file already
    } catch (const tv::NotABundleError &e) {
        throw Failure(b->where() + e.message(tv::MessageLayout::OneLine));
    } catch (const tv::FileError &e) {
        throw Failure(b->where() + e.what());
    }
    return b;
}

std::unique_ptr<Bundle> openBundle(const std::string &path)
{
    auto b = openBundleHeader(path);
    try {
        b->open.readTable();
    } catch (const tv::Error &e) {
        throw Failure(b->where() + e.what());
    }
    return b;
}

// Never returns without an entry; the reference must not be used after `b` is gone.
const tv::BundleEntry &findEntry(const Bundle &b, const std::string &name)
{
    if (const tv::BundleEntry *e = b.open.find(name))
        return *e;
    throw Failure(b.where() + "no entry named " + inQuotes(name));
}

bool anyEntry(const tv::BundleEntry &) { return true; }

// An entry that matches several patterns is taken once, and the pointers keep the table's order,
// not that of the patterns.
std::vector<const tv::BundleEntry *> selectEntries(const Bundle &b, const std::vector<std::string> &patterns,
                                                   bool (*eligible)(const tv::BundleEntry &),
                                                   std::vector<std::string> &unmatched)
{
    std::vector<tv::EntryPattern> compiled;
    for (const auto &p : patterns)
        compiled.emplace_back(p);
    std::vector<bool> used(compiled.size(), false);
    std::vector<const tv::BundleEntry *> out;
    for (const auto &e : b.entries()) {
        // Ineligible entries are passed over before matching, so a pattern that meets only such
        // entries counts as unmatched.
        if (!eligible(e))
            continue;
        bool take = compiled.empty();
        // No early exit on a match: with '*.tga' and 'sky*', the entry sky.tga must mark both as
        // used, or 'sky*' could be reported as matching nothing.
        for (std::size_t i = 0; i < compiled.size(); ++i) {
            if (compiled[i].matches(e.name)) {
                take = true;
                used[i] = true;
            }
        }
        if (take)
            out.push_back(&e);
    }
    for (std::size_t i = 0; i < compiled.size(); ++i)
        if (!used[i])
            unmatched.push_back(patterns[i]);
    return out;
}

std::string skipLine(const Bundle &b, const tv::BundleEntry &e, tv::ExtractOutcome outcome)
{
    return "tovrin: " + b.where(&e) + "skipped: " + std::string(tv::skipReason(outcome));
}

void reportUnmatched(const Bundle &b, const std::vector<std::string> &unmatched, std::string_view what)
{
    // Only prints; the caller decides whether unmatched patterns change its exit code.
    for (const auto &p : unmatched)
        printError(b.where() + "no " + std::string(what) + " matches " + inQuotes(p));
}

void writeFile(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    try {
        tv::writeOutputFile(path, bytes);
    } catch (const tv::FileError &e) {
        throw Failure(e.what()); // names the file
    }
}

// ---- writing bundles ---------------------------------------------------------------------------

ByteBar::ByteBar(bool enabled, std::string label) : m_enabled(enabled), m_label(std::move(label)) {}

// Defined here because the header only forward-declares ProgressBar, and unique_ptr needs the
// complete type to delete it.
ByteBar::~ByteBar() = default;

tv::WriteProgress ByteBar::progress()
{
    tv::WriteProgress p;
    // When disabled or when standard error is no terminal, `bytes` stays unset and no bar is ever
    // made. The callback captures `this`, so the ByteBar must outlive the write.
    if (m_enabled && ::isatty(STDERR_FILENO))
        p.bytes = [this](std::uint64_t done, std::uint64_t total) {
            if (!m_bar)
                m_bar = std::make_unique<ProgressBar>(stderr, std::size_t(total), true);
            m_bar->update(std::size_t(done), m_label);
        };
    return p;
}

void ByteBar::finish()
{
    // Without a first progress step there is no bar to end.
    if (m_bar)
        m_bar->finish();
}

std::string changedText(const tv::EditResult &result, const std::string &what)
{
    std::string text = what + " " + inQuotes(result.writtenPath) + ".";
    if (!result.backupPath.empty())
        text += " The original is kept as " + inQuotes(result.backupPath) + ".";
    return text + "\n";
}

tv::EditRequest editRequest(const std::string &bundlePath, const std::optional<std::string> &outPath)
{
    // An empty outputPath in the request stands for no -o, that is, a change in place. An explicit
    // empty name would look the same and alter the original, so it is refused.
    if (outPath && outPath->empty())
        throw UsageFailure("-o needs a file name");
    tv::EditRequest request;
    request.bundlePath = bundlePath;
    request.outputPath = outPath.value_or(std::string());
    return request;
}

} // namespace tvcli
