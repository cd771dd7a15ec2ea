// The `tovrin` command line: lists, extracts, converts and prints the
// entries of LAB bundles without a window, through the same core calls the
// viewer's windows make.
#pragma once

namespace tvcli {

// Exit codes: the command worked, it failed (the reason is one line on
// standard error), or it was called wrongly.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Runs one command line; returns the exit code.
int runTovrin(int argc, char **argv);

} // namespace tvcli
