// tovrin remove: entries out of a bundle.
#include "Command.h"

#include <CLI/CLI.hpp>

namespace tvcli {

CLI::App *declareRemove(CLI::App &app, CommandLine &line)
{
    CLI::App *remove = app.add_subcommand("remove", "Take entries out of a bundle.");
    addBundleArgument(*remove, line);
    remove
        ->add_option("PATTERN", line.removePatterns,
                     std::string("The entries whose names match any of these ") + kPatternRule)
        ->required()
        ->type_name("");
    addChangeOutput(*remove, line);
    addQuietFlag(*remove, line);
    remove->footer(inPlaceNote() + "\nA pattern that matches no entry stops the command before "
                                   "anything is written.\nExample: tovrin remove DATA000.LAB '*.bak'");
    return remove;
}

int cmdRemove(const CommandLine &line)
{
    tv::EditRequest request = editRequest(line.bundle, line.changeOut);
    auto b = openBundle(line.bundle);
    std::vector<std::string> unmatched;
    const auto chosen = selectEntries(*b, line.removePatterns, anyEntry, unmatched);
    // A pattern that meets nothing is likely a typing slip: nothing is removed.
    if (!unmatched.empty())
        throw Failure(b->where() + "no entry matches " + inQuotes(unmatched.front()) + "; nothing was written.");
    std::vector<std::size_t> indices;
    for (const auto *e : chosen)
        indices.push_back(std::size_t(e - b->entries().data()));
    // The places hold only for the bundle as it was read here.
    request.expected = b->open.stamp();
    b.reset();
    return changeBundle(request, line.bundle, line.quiet,
                        "Removed " + plural(indices.size(), "entry", "entries") + " from",
                        [&](const tv::EditRequest &r) { return tv::RemoveEntries(r, indices); });
}

} // namespace tvcli
