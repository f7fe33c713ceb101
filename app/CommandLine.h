// The program's one command-line argument: a rack setup to open after start-up, as a
// double-click on a setup file or a desktop shortcut passes it. Pure; any thread.
#pragma once

#include <string>

// The path in the command line after the program's name: the text inside the first pair of
// double quotes when it begins with one, else the whole line without its surrounding blanks
// (so an unquoted path with spaces still works). Empty when there is none.
std::string setupPathFromCommandLine(const char* arguments);
