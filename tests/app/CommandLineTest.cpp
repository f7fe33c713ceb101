// The setup path taken from the program's command line.
#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace {

// Feeds raw command lines, null and blank ones included, to setupPathFromCommandLine and compares
// each result with the one path expected from it.
struct CommandLineCase {
    const char* line;
    const char* path;
};

TEST(CommandLine, GivesTheSetupPathAsShortcutsAndDoubleClicksPassIt) {
    // An unquoted path keeps its inner spaces and loses trailing blanks and line ends; a quoted
    // one ends at its closing quote.
    const CommandLineCase cases[] = {
        {nullptr, ""},
        {"", ""},
        {"   \t ", ""},
        {"C:\\Racks\\live.zrk", "C:\\Racks\\live.zrk"},
        {"\"C:\\My Racks\\live set.zrk\"", "C:\\My Racks\\live set.zrk"},
        {"  \"C:\\My Racks\\a.zrk\"  \"ignored\" ", "C:\\My Racks\\a.zrk"},
        {"C:\\My Racks\\live set.zrk \r\n", "C:\\My Racks\\live set.zrk"},
        {"\"C:\\unclosed quote.zrk", "C:\\unclosed quote.zrk"},
        {"\"\"", ""},
    };
    for (const CommandLineCase& c : cases)
        EXPECT_EQ(setupPathFromCommandLine(c.line), c.path) << (c.line ? c.line : "(null)");
}

} // namespace
