// The shared child-process runner under the names the ripper's tests use.
#pragma once

#include "testsupport/Process.h"

#include <string>
#include <vector>

namespace process {

struct result {
    int exit_code = -1;   // -1 when it did not end normally
    std::string out;
    std::string err;
};

// Runs `program` with `args` in `directory` (the current one when empty).
inline result run(const std::string &program, const std::vector<std::string> &args, const std::string &directory = {})
{
    testsupport::ProcessResult r = testsupport::runProcess(program, args, {directory, false});
    return {r.signalled ? -1 : r.exitCode, std::move(r.out), std::move(r.err)};
}

}   // namespace process
