// tovrin add: a file as a new last entry.
#include "Command.h"

#include "CodePage.h"

#include <CLI/CLI.hpp>

namespace tvcli {

// CLI11 binds each option to a field of line by reference and fills it during parsing, so line
// must outlive the parse.
CLI::App *declareAdd(CLI::App &app, CommandLine &line)
{
    CLI::App *add = app.add_subcommand("add", "Add a file to a bundle as a new entry (the last one).");
    // Positionals are filled in the order they are declared: the bundle, then ENTRY, then FILE.
    addBundleArgument(*add, line);
    add->add_option("ENTRY", line.entryName, "The new entry's name (\"/\" or \"\\\" between folders)")
        ->required()
        ->type_name("");
    add->add_option("FILE", line.changeFile, "The file with the entry's bytes")->required()->type_name("");
    addChangeOutput(*add, line);
    addQuietFlag(*add, line);
    add->footer(inPlaceNote() + "\nExample: tovrin add DATA000.LAB 'data/extra.tab' extra.tab");
    return add;
}

int cmdAdd(const CommandLine &line)
{
    tv::EditRequest request = editRequest(line.bundle, line.changeOut);
    std::string name;
    try {
        // Converted before changeBundle is called, so a refused name can truthfully report that
        // nothing was written.
        name = tv::typedEntryName(line.entryName);
    } catch (const tv::EntryNameError &e) {
        throw Failure(std::string(e.what()) + "; nothing was written.");
    }
    const std::string &file = line.changeFile;
    // FILE is read only when changeBundle calls this lambda, which borrows the local name and so
    // must not outlive this call.
    return changeBundle(request, line.entryName, line.quiet, "Added " + inQuotes(tv::displayName(name)) + " to",
                        [&](const tv::EditRequest &r) { return tv::AddEntry(r, name, tv::fileEntryBytes(file)); });
}

} // namespace tvcli
