// What every tovrin command shares: the parsed command line, the table entry
// a command registers, the failures it throws and the steps most commands
// take (open the bundle, find an entry, write standard output, report).
#pragma once

#include "BundleEdit.h"
#include "Extract.h"
#include "OpenBundle.h"
#include "ScopeExit.h"
#include "Tovrin.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace tvcli {

class ProgressBar;

// The command failed; what() is the line for standard error.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The command line itself is wrong.
class UsageFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The values of the command line, one field per option of any command (two
// commands' options of one name share a field).
struct CommandLine {
    std::string bundle;
    bool json = false;
    bool quiet = false;
    std::optional<std::string> outputDir;
    std::vector<std::string> patterns;
    std::vector<std::string> convertArgs;
    std::optional<std::string> allDir;
    std::optional<std::string> format;
    std::string entryName;
    std::string packDir, packOut, layoutName = "new";
    std::string changeFile;
    std::optional<std::string> changeOut;
    std::vector<std::string> removePatterns;
};

// One command: its name, how it declares its arguments on `app` (returning
// its subcommand), and what it does with them.
struct Command {
    const char *name;
    CLI::App *(*declare)(CLI::App &app, CommandLine &line);
    int (*run)(const CommandLine &line);
};

// Each command's own file defines these.
CLI::App *declareList(CLI::App &app, CommandLine &line);
int cmdList(const CommandLine &line);
CLI::App *declareExtract(CLI::App &app, CommandLine &line);
int cmdExtract(const CommandLine &line);
CLI::App *declareConvert(CLI::App &app, CommandLine &line);
int cmdConvert(const CommandLine &line);
CLI::App *declareCat(CLI::App &app, CommandLine &line);
int cmdCat(const CommandLine &line);
CLI::App *declarePack(CLI::App &app, CommandLine &line);
int cmdPack(const CommandLine &line);
CLI::App *declareReplace(CLI::App &app, CommandLine &line);
int cmdReplace(const CommandLine &line);
CLI::App *declareAdd(CLI::App &app, CommandLine &line);
int cmdAdd(const CommandLine &line);
CLI::App *declareRemove(CLI::App &app, CommandLine &line);
int cmdRemove(const CommandLine &line);

// ---- options several commands declare alike ---------------------------------------

inline constexpr const char *kPatternRule = "(\"*\" any text, \"?\" one character, \"[a-z]\" one of a set)";
void addBundleArgument(CLI::App &command, CommandLine &line);
void addQuietFlag(CLI::App &command, CommandLine &line, const char *help = "No progress bar and no summary");
// -o of replace, add and remove, and the footer they share after its first line.
void addChangeOutput(CLI::App &command, CommandLine &line);
std::string inPlaceNote();

// ---- shared steps ---------------------------------------------------------------------

std::string inQuotes(std::string_view text);
void printError(std::string_view line);
std::string plural(std::size_t n, const char *one, const char *many);

// Standard output through one buffer, handed to the system in large
// pieces; a write error (a full disk, a closed pipe) fails the command.
class Stdout {
public:
    static constexpr std::size_t kPiece = std::size_t(1) << 20;

    Stdout();
    ~Stdout();
    std::string &buffer() { return m_buffer; }
    void flushIfLarge()
    {
        if (m_buffer.size() >= kPiece)
            flush();
    }
    void write(const std::uint8_t *data, std::size_t n);
    // The buffer keeps its memory for the next lines: fresh memory costs a
    // page fault for every page touched.
    void flush();

private:
    std::string m_buffer;
};

// A whole text to standard output at once.
void say(const std::string &text);

// The bundle a command works on, and how its messages begin.
struct Bundle {
    std::string path;
    tv::OpenBundle open;

    // "BUNDLE: " or "BUNDLE: "entry": ", the start of a message about it.
    std::string where(const tv::BundleEntry *entry = nullptr) const;
    const std::vector<tv::BundleEntry> &entries() const { return open.entries(); }
};

// Opens the bundle and checks its header, as the viewer's open does; the
// core's reasons framed for the command line.
std::unique_ptr<Bundle> openBundleHeader(const std::string &path);
// Opens the bundle and reads its whole entry table. A table that cannot be
// read to its end fails the command: the viewer too refuses to extract
// from such a bundle.
std::unique_ptr<Bundle> openBundle(const std::string &path);
// The entry a user names (see OpenBundle::find), or the failure naming it.
const tv::BundleEntry &findEntry(const Bundle &b, const std::string &name);

// The entries (of those `eligible` allows) that match any of the patterns,
// in bundle order; all eligible ones without patterns. Patterns that
// match none are added to `unmatched`.
std::vector<const tv::BundleEntry *> selectEntries(const Bundle &b, const std::vector<std::string> &patterns,
                                                   bool (*eligible)(const tv::BundleEntry &),
                                                   std::vector<std::string> &unmatched);
bool anyEntry(const tv::BundleEntry &);

// The line for an entry that extraction or conversion passes over.
std::string skipLine(const Bundle &b, const tv::BundleEntry &e, tv::ExtractOutcome outcome);
void reportUnmatched(const Bundle &b, const std::vector<std::string> &unmatched, std::string_view what);

// The whole file written at once; its failure named as the core names it.
void writeFile(const std::string &path, const std::vector<std::uint8_t> &bytes);

// ---- writing bundles ---------------------------------------------------------------------

// A write's progress in bytes of entry data, on a terminal only; the bar is
// made at the first step, when the total is known.
class ByteBar {
public:
    ByteBar(bool enabled, std::string label);
    ~ByteBar();
    tv::WriteProgress progress();
    void finish();

private:
    bool m_enabled;
    std::string m_label;
    std::unique_ptr<ProgressBar> m_bar;
};

// Runs a write; the core's errors become the command's one line.
template <class Work>
auto writing(ByteBar &bar, Work work)
{
    const tv::ScopeExit finish([&bar] { bar.finish(); });
    try {
        return work();
    } catch (const tv::Error &e) {
        throw Failure(e.what());
    }
}

std::string changedText(const tv::EditResult &result, const std::string &what);
tv::EditRequest editRequest(const std::string &bundlePath, const std::optional<std::string> &outPath);

// Writes one change with its progress bar and reports it: `edit` makes the
// change from the request, `what` begins the report ("Replaced ... in").
template <class Edit>
int changeBundle(tv::EditRequest &request, const std::string &barLabel, bool quiet, const std::string &what, Edit edit)
{
    ByteBar bar(!quiet, barLabel);
    const tv::EditResult result = writing(bar, [&] {
        request.progress = bar.progress();
        return edit(request);
    });
    if (!quiet)
        say(changedText(result, what));
    return kExitOk;
}

} // namespace tvcli
