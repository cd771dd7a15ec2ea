// tovrin pack: a bundle of every regular file below a folder.
#include "Command.h"

#include <CLI/CLI.hpp>

namespace tvcli {

CLI::App *declarePack(CLI::App &app, CommandLine &line)
{
    CLI::App *pack = app.add_subcommand("pack", "Make a bundle of every regular file below a folder.");
    pack->add_option("DIR", line.packDir, "The folder to pack")->required()->type_name("");
    pack->add_option("OUT", line.packOut, "The bundle to write")->required()->type_name("");
    // The check lets only "new" and "old" through, and CommandLine starts the field as "new", so
    // cmdPack need only compare with "old".
    pack->add_option("--layout", line.layoutName,
                     "new (the default): names stored exclusive-or 96 hex; old: the older layout, names plain")
        ->check(CLI::IsMember({"new", "old"}))
        ->type_name("LAYOUT");
    addQuietFlag(*pack, line);
    pack->footer("Entry names are the paths below DIR with \"\\\" between folders, in the Windows-1252 code page,\n"
                 "in byte order. Symbolic links and special files are skipped. OUT is written whole or not at all.\n"
                 "Example: tovrin pack data DATA001.LAB");
    return pack;
}

int cmdPack(const CommandLine &line)
{
    const tv::LabLayout layout = line.layoutName == "old" ? tv::LabLayout::older : tv::LabLayout::newer;
    ByteBar bar(!line.quiet, line.packOut);
    // The progress callback points back to `bar`, which therefore has to outlive PackFolder.
    // writing() finishes the bar on return and on error alike, so the summary below is printed
    // after it, and a core error leaves here as a Failure with no summary.
    const tv::PackScan scan =
        writing(bar, [&] { return tv::PackFolder(line.packDir, line.packOut, layout, bar.progress()); });
    // With --quiet the skipped links, special files and output bundle go unmentioned; in either
    // case they do not change the exit code.
    if (!line.quiet) {
        // One entry of 12 bytes reads: Packed 1 entry (12 bytes) into "DATA001.LAB".
        std::string text = "Packed " + plural(scan.plan.entries.size(), "entry", "entries") + " (" +
                           std::to_string(scan.dataBytes) + " bytes) into " + inQuotes(line.packOut) + ".\n";
        if (scan.skippedLinks > 0)
            text += "Skipped " + plural(scan.skippedLinks, "symbolic link", "symbolic links") + ".\n";
        if (scan.skippedSpecial > 0)
            text += "Skipped " + plural(scan.skippedSpecial, "special file", "special files") +
                    " (devices, pipes, sockets).\n";
        if (scan.skippedOutput > 0)
            text += "Skipped the output bundle itself, found in the folder.\n";
        say(text);
    }
    return kExitOk;
}

} // namespace tvcli
