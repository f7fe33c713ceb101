// Base64 (the standard alphabet, with padding) for the binary parts of a rack setup file.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

std::string encodeBase64(const std::vector<unsigned char>& bytes);
// Strict: the length is a multiple of four, padding only at the end, nothing outside the
// alphabet. False on any fault; `bytes` is then empty.
bool decodeBase64(const char* text, std::size_t length, std::vector<unsigned char>& bytes);
