// pakvel-export as a user runs it, and the files it wrote read back.
#pragma once

#include "lec_builder.h"
#include "process.h"
#include "temp_dir.h"
#include "testsupport/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

inline process::result run_export_program(const std::vector<std::string> &args, const std::string &directory = {})
{
    return process::run(PAKVEL_EXPORT, args, directory);
}

// The names of the files in `dir`, sorted.
inline std::vector<std::string> files_in(const std::filesystem::path &dir)
{
    return testsupport::filesIn(dir);
}

inline std::string read_text(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A LEC file built once and exported once for all the tests of one suite
// that only look at the result. `Suite` derives from this and calls
// export_once() from its SetUpTestSuite(); `Fixture` holds the LEC bytes as
// `file` and what the tests expect of them.
template <class Suite, class Fixture>
class exported_once : public ::testing::Test {
protected:
    // Writes the LEC file as `lec_name` and exports it into "out", `options`
    // first on the command line.
    static void export_once(Fixture built, const std::string &lec_name, std::vector<std::string> options = {})
    {
        dir = new temp_dir;
        fixture = new Fixture(std::move(built));
        lec::write_file(dir->file(lec_name), fixture->file);
        options.push_back(dir->file(lec_name));
        options.push_back(dir->file("out"));
        result = new process::result(run_export_program(options));
    }
    static void TearDownTestSuite()
    {
        delete result;
        delete fixture;
        delete dir;
        result = nullptr;
        fixture = nullptr;
        dir = nullptr;
    }

    static std::filesystem::path out() { return dir->path() / "out"; }

    inline static temp_dir *dir = nullptr;
    inline static Fixture *fixture = nullptr;
    inline static process::result *result = nullptr;
};
