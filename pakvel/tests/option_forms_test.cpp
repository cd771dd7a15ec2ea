// The forms an option's value may take, alike in pakvel-export and
// pakvel-import (and tovrin): --opt=value, --opt value, -o DIR and -oDIR.
// A value read in any form reaches the program: a missing LEC file is then
// the first thing it finds wrong (exit code 1), not the arguments (2).
#include "process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(OptionForms, EveryFormOfAValueIsRead)
{
    temp_dir dir;
    const std::string lec = dir.file("missing.lec"), out = dir.file("out");
    const std::string frame_ms =
        "pakvel-export: --frame-ms wants a whole number of milliseconds from 1 to 655350, not \"0\"\n";
    const struct {
        const char *name;
        const char *program;
        std::vector<std::string> options;
        int want_exit;
        std::string want_err_start;   // the start of standard error
    } cases[] = {
        {"export --opt=value", PAKVEL_EXPORT, {"--frame-ms=50"}, 1, "pakvel-export: " + lec},
        {"export --opt value", PAKVEL_EXPORT, {"--frame-ms", "50"}, 1, "pakvel-export: " + lec},
        {"export --opt=value read as given", PAKVEL_EXPORT, {"--frame-ms=0"}, 2, frame_ms},
        {"export --opt value read as given", PAKVEL_EXPORT, {"--frame-ms", "0"}, 2, frame_ms},
        {"export flags after the paths", PAKVEL_EXPORT, {"--no-rooms", "--no-animations"}, 1, "pakvel-export: " + lec},
        {"import -o DIR", PAKVEL_IMPORT, {"-o", out}, 1, "pakvel-import: "},
        {"import -oDIR", PAKVEL_IMPORT, {"-o" + out}, 1, "pakvel-import: "},
        {"import --index=INDEX", PAKVEL_IMPORT, {"--index=" + dir.file("x.000")}, 1, "pakvel-import: "},
        {"import --index INDEX", PAKVEL_IMPORT, {"--index", dir.file("x.000")}, 1, "pakvel-import: "},
        {"import -v --dry-run", PAKVEL_IMPORT, {"-v", "--dry-run"}, 1, "pakvel-import: "},
        {"import an empty -o", PAKVEL_IMPORT, {"-o", ""}, 2, "pakvel-import: -o wants a path\n"},
        {"import an unknown option", PAKVEL_IMPORT, {"-x"}, 2, "pakvel-import: unknown option -x\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Options before the paths, and the same after them.
        for (const bool options_first : {true, false}) {
            std::vector<std::string> args;
            if (options_first)
                args = c.options;
            args.push_back(lec);
            args.push_back(out);
            if (!options_first)
                args.insert(args.end(), c.options.begin(), c.options.end());
            const process::result r = process::run(c.program, args);
            EXPECT_EQ(r.exit_code, c.want_exit) << r.err;
            EXPECT_EQ(r.err.substr(0, c.want_err_start.size()), c.want_err_start) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
    // Last, with nothing after it.
    const process::result r = process::run(PAKVEL_IMPORT, {lec, out, "-o"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err.substr(0, 31), "pakvel-import: -o wants a path\n");
}

TEST(OptionForms, AfterTwoDashesEverythingIsAPath)
{
    temp_dir dir;
    const process::result r = process::run(PAKVEL_IMPORT, {"--", "-oDIR", dir.file("out")});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("-oDIR"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("unknown option"), std::string::npos) << r.err;
}
