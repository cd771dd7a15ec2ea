// The line printed when Allegro cannot start: where its reason comes from,
// and that it stays one line.
#include "pakvel.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct StartFailureCase {
    const char *name;
    const char *allegro_error_text;
    const char *display;
    std::string expected;
};

// Test names show the case's name instead of its bytes.
void PrintTo(const StartFailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class StartFailureMessage : public ::testing::TestWithParam<StartFailureCase> {};

TEST_P(StartFailureMessage, SaysWhyInOneLine)
{
    const StartFailureCase &c = GetParam();
    EXPECT_EQ(start_failure_message(c.allegro_error_text, c.display), c.expected);
}

const StartFailureCase cases[] = {
    {"NoDisplay", "", nullptr, "pakvel: cannot start Allegro: no X display (DISPLAY is not set)"},
    {"NullErrorNoDisplay", nullptr, nullptr, "pakvel: cannot start Allegro: no X display (DISPLAY is not set)"},
    {"EmptyDisplay", "", "", "pakvel: cannot start Allegro: no X display (DISPLAY is empty)"},
    {"DisplayNotReachable", "", ":77", "pakvel: cannot start Allegro: the X display \":77\" cannot be opened"},
    {"AllegroKnowsBetter", "Unable to open X display", ":77", "pakvel: cannot start Allegro: Unable to open X display"},
    {"AllegroReasonWithNewline", "Out of memory\n", nullptr, "pakvel: cannot start Allegro: Out of memory"},
    {"DisplayWithNewline", "", "a\nb", "pakvel: cannot start Allegro: the X display \"a b\" cannot be opened"},
};

INSTANTIATE_TEST_SUITE_P(Cases, StartFailureMessage, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<StartFailureCase> &param_info) {
                             return param_info.param.name;
                         });

}   // namespace
