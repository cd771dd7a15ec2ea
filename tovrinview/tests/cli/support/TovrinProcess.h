// The built `tovrin` run as a script runs it, and what its refusals must
// look like.
#pragma once

#include "Process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvtest {

inline ProcessResult tovrin(const std::vector<std::string> &args, const ProcessOptions &options = {})
{
    return runProcess(TOVRIN_EXE, args, options);
}

// What a failed command must look like: the exit code, nothing on standard
// output, and exactly one line on standard error, which holds `text`.
inline void expectOneLineFailure(const ProcessResult &r, int exitCode, const std::string &text)
{
    EXPECT_EQ(r.exitCode, exitCode);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("tovrin: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
}

} // namespace tvtest
