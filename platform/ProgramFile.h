// The file name of the Windows program this build makes: the 32-bit Zarn.exe or the 64-bit
// Zarn64.exe (the two are told apart by the width of a pointer).
#pragma once

constexpr bool kProgramIs64Bit = sizeof(void*) == 8;
constexpr const char* kProgramFileName = kProgramIs64Bit ? "Zarn64.exe" : "Zarn.exe";
