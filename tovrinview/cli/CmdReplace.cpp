// tovrin replace: a file's bytes in place of one entry.
#include "Command.h"

#include "CodePage.h"

#include <CLI/CLI.hpp>

namespace tvcli {

CLI::App *declareReplace(CLI::App &app, CommandLine &line)
{
    CLI::App *replace = app.add_subcommand("replace", "Put a file's bytes into a bundle in place of one entry.");
    addBundleArgument(*replace, line);
    replace->add_option("ENTRY", line.entryName, "The entry's name")->required()->type_name("");
    replace->add_option("FILE", line.changeFile, "The file with the new bytes")->required()->type_name("");
    addChangeOutput(*replace, line);
    addQuietFlag(*replace, line);
    replace->footer(inPlaceNote() + "\nExample: tovrin replace DATA000.LAB 'data\\credits.tab' credits.tab");
    return replace;
}

int cmdReplace(const CommandLine &line)
{
    // Built before the bundle is opened, so an empty -o is refused as a usage failure first.
    tv::EditRequest request = editRequest(line.bundle, line.changeOut);
    auto b = openBundle(line.bundle);
    const tv::BundleEntry &e = findEntry(*b, line.entryName);
    // The entry's place is its distance from the start of the table, which holds because
    // findEntry's reference points into entries(): the third entry gives 2.
    const std::size_t index = std::size_t(&e - b->entries().data());
    // A copy, since `e` dies with the bundle at the reset below.
    const std::string name = e.name;
    // The entry's place holds only for the bundle as it was read here.
    request.expected = b->open.stamp();
    b.reset();
    const std::string &file = line.changeFile;
    // The new bytes are read inside the callback, so a core error from reading the file is turned
    // into a Failure by writing() too. The name goes to ReplaceEntry raw, while the bar and the
    // report get its display form.
    return changeBundle(
        request, tv::displayName(name), line.quiet, "Replaced " + inQuotes(tv::displayName(name)) + " in",
        [&](const tv::EditRequest &r) { return tv::ReplaceEntry(r, index, name, tv::fileEntryBytes(file)); });
}

} // namespace tvcli
