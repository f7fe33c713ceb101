// What the tests of rack setup files share: a text parsed into a setup, and a setup sent
// through the text a file keeps.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "setup/SetupText.h"

// The parser's message for the text, "" when it reads.
inline std::string parseSetup(const std::string& text, RackSetup& setup) {
    return parseSetupText(reinterpret_cast<const unsigned char*>(text.data()), text.size(), setup);
}

// The setup written and read back; the test fails where the parser refuses the writer's text.
inline RackSetup throughSetupText(const RackSetup& setup) {
    RackSetup read;
    EXPECT_EQ(parseSetup(writeSetupText(setup), read), "");
    return read;
}
