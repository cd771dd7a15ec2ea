// tovrin extract: entries unchanged into a folder tree.
#include "Command.h"

#include "CodePage.h"
#include "ExtractPaths.h"
#include "ProgressBar.h"

#include <CLI/CLI.hpp>

namespace tvcli {

CLI::App *declareExtract(CLI::App &app, CommandLine &line)
{
    // Only fills `line` through the option bindings. `outputDir` is an optional, so cmdExtract can
    // tell a missing -o from a given one.
    CLI::App *extract = app.add_subcommand("extract", "Write entries unchanged into a folder tree.");
    addBundleArgument(*extract, line);
    extract
        ->add_option("PATTERN", line.patterns,
                     std::string("Only entries whose names match one of these ") + kPatternRule)
        ->type_name("");
    extract
        ->add_option("-o,--output", line.outputDir,
                     "The folder to write into (default: one named after the bundle up to its first full "
                     "stop, in the current folder)")
        ->type_name("DIR");
    addQuietFlag(*extract, line);
    extract->footer("Example: tovrin extract DATA000.LAB -o out '*.tga' 'fonts/*'");
    return extract;
}

// Opens the bundle with its whole table, narrows it to the entries asked for and hands those to
// ExtractAllEntries, whose callbacks drive the bar and the skip messages.
int cmdExtract(const CommandLine &line)
{
    const bool quiet = line.quiet;
    auto b = openBundle(line.bundle);
    // Without -o the entries go where the viewer's Extract all puts them
    // below a chosen folder: a folder named after the bundle, here.
    const std::string target = line.outputDir ? *line.outputDir : tv::extractTarget(".", line.bundle);

    std::vector<std::string> unmatched;
    const auto chosen = selectEntries(*b, line.patterns, anyEntry, unmatched);
    std::vector<tv::BundleEntry> selection;
    // ExtractAllEntries takes a contiguous span, but selectEntries gives pointers, so a filtered
    // run copies the entries into `selection`, which must stay alive and unchanged while `entries`
    // views it. Without patterns the span views the bundle's own table and nothing is copied.
    std::span<const tv::BundleEntry> entries = b->entries();
    // Tests the patterns, not `chosen`: when '*.xyz' matches nothing, `entries` must become the
    // empty selection, or the whole bundle would be extracted.
    if (!line.patterns.empty()) {
        selection.reserve(chosen.size());
        for (const auto *e : chosen)
            selection.push_back(*e);
        entries = selection;
    }
    reportUnmatched(*b, unmatched, "entry");

    ProgressBar bar(stderr, entries.size(), !quiet);
    // The entry being written, or null between entries, so that a failure message names an entry
    // only when one was in progress.
    const tv::BundleEntry *current = nullptr;
    tv::ExtractProgress progress;
    progress.writing = [&](std::size_t, const tv::BundleEntry &e) { current = &e; };
    progress.done = [&](std::size_t i, tv::ExtractOutcome outcome) {
        // `i` counts within `entries`, the span passed to the extraction, so with patterns it is
        // not a place in the bundle's table.
        if (outcome != tv::ExtractOutcome::Written)
            bar.printLine(skipLine(*b, entries[i], outcome));
        current = nullptr;
        if (bar.active())
            bar.update(i + 1, tv::displayName(entries[i].name));
    };

    tv::ExtractSummary summary;
    try {
        summary = tv::ExtractAllEntries(b->open.file(), entries, target, progress);
    } catch (const tv::Error &e) {
        // The bar is ended before the failure leaves, so that the error line comes after it.
        bar.finish();
        throw Failure(b->where(current) + e.what());
    }
    bar.finish();

    if (!quiet) {
        std::string text = "Extracted " + std::to_string(summary.written) +
                           (summary.written == 1 ? " entry (" : " entries (") + std::to_string(summary.bytesWritten) +
                           " bytes) to " + inQuotes(target) + ".\n";
        if (summary.skipped() > 0)
            text += tv::skipReport(summary, "\n") + "\n";
        say(text);
    }
    // Skipped entries leave the exit code alone; a pattern without a match fails the command even
    // though the other entries were written.
    return unmatched.empty() ? kExitOk : kExitFailed;
}

} // namespace tvcli
