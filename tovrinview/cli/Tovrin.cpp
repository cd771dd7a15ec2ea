#include "Tovrin.h"

#include "Command.h"
#include "ToolsVersion.h"

#include <CLI/CLI.hpp>

#include <iterator>
#include <new>
#include <string>

namespace tvcli {

namespace {

// Every command, in the order --help lists them.
constexpr Command kCommands[] = {
    {"list", declareList, cmdList}, {"extract", declareExtract, cmdExtract}, {"convert", declareConvert, cmdConvert},
    {"cat", declareCat, cmdCat},    {"pack", declarePack, cmdPack},          {"replace", declareReplace, cmdReplace},
    {"add", declareAdd, cmdAdd},    {"remove", declareRemove, cmdRemove},
};

} // namespace

int runTovrin(int argc, char **argv)
{
    CLI::App app{"Lists, extracts and converts the entries of LAB bundles, and makes and changes bundles.", "tovrin"};
    app.set_version_flag("--version", "tovrin " TOOLS_VERSION);
    // Checked after parsing, so that a misspelt command is named as such.
    app.require_subcommand(0, 1);
    app.footer("Entry names are matched without regard to letter case; \"\\\" and \"/\" both separate folders.\n"
               "Run \"tovrin COMMAND --help\" for the options of one command.\n");

    CommandLine line;
    CLI::App *declared[std::size(kCommands)] = {};
    for (std::size_t i = 0; i < std::size(kCommands); ++i)
        declared[i] = kCommands[i].declare(app, line);

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &e) {
        return app.exit(e); // --help, --version
    } catch (const CLI::ParseError &e) {
        printError(std::string(e.what()) + " (see tovrin --help)");
        return kExitUsage;
    }

    if (app.get_subcommands().empty()) {
        std::string names;
        for (std::size_t i = 0; i < std::size(kCommands); ++i)
            names += std::string(i == 0 ? "" : i + 1 == std::size(kCommands) ? " or " : ", ") + kCommands[i].name;
        printError("A command is required: " + names + " (see tovrin --help)");
        return kExitUsage;
    }
    try {
        for (std::size_t i = 0; i < std::size(kCommands); ++i)
            if (*declared[i])
                return kCommands[i].run(line);
    } catch (const UsageFailure &e) {
        printError(std::string(e.what()) + " (see tovrin " + app.get_subcommands().front()->get_name() + " --help)");
        return kExitUsage;
    } catch (const Failure &e) {
        printError(e.what());
        return kExitFailed;
    } catch (const std::bad_alloc &) {
        printError("Out of memory");
        return kExitFailed;
    } catch (const std::exception &e) {
        printError(e.what());
        return kExitFailed;
    }
    return kExitUsage;
}

} // namespace tvcli
