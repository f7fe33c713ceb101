// What the tests of rack setup files share: a text parsed into a setup, a setup sent through the
// text a file keeps, and the edits and line numbers of a damaged text.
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

// The text with the first `from` replaced; the test fails where there is none.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The number of the line that is exactly `line` (not the first line).
inline int lineOf(const std::string& text, const std::string& line) {
    const std::size_t at = text.find("\n" + line + "\r");
    EXPECT_NE(at, std::string::npos) << line;
    int number = 2;
    for (std::size_t i = 0; i < at; ++i)
        number += text[i] == '\n' ? 1 : 0;
    return number;
}

// The parser's message for a damaged file whose first bad line is `line`.
inline std::string damaged(int line) {
    return "The rack setup file is damaged or incomplete (line " + std::to_string(line) + ").";
}
