// Runs programs as children of a test or a benchmark: to collect what they
// wrote, or quietly and timed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int exitCode = -1; // the exit status; 128 + signal number after a signal
    bool signalled = false; // ended by a signal
    std::string out, err;
};

struct ProcessOptions {
    std::filesystem::path cwd; // empty: the caller's own
    bool stderrIsTerminal = false; // standard error on a pseudo-terminal, as a person would see it
};

// Runs `program` (a path, not looked up in PATH) with standard input from
// /dev/null and collects standard output and standard error apart. Throws
// when no child can be made.
ProcessResult runProcess(const std::string &program, const std::vector<std::string> &args,
                         const ProcessOptions &options = {});

// Lines of a program's output without their line breaks.
std::vector<std::string> lines(const std::string &text);

// Runs argv[0] (looked up in PATH) as a shell would, without the shell: standard
// input and output to /dev/null, standard error to `stderrPath`. Returns the
// exit status; ends the calling program when the child cannot start.
// `cpuSeconds`, when given, receives the user and system time the child used:
// on a machine shared with other work that figure varies less than the time
// on the clock.
int spawnQuietly(const std::vector<std::string> &argv, double *cpuSeconds = nullptr,
                 const char *stderrPath = "/dev/null");

// Seconds on the clock that spawnQuietly(argv) took; negative when the
// program failed.
double timeQuietly(const std::vector<std::string> &argv);

double median(std::vector<double> v);

} // namespace testsupport
