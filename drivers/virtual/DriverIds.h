// The names and the class id under which the virtual ASIO driver registers itself, and the
// registry key its configuration is read from.
#pragma once

#include <windows.h>

namespace zva {

// {7D3A9E41-2B6C-4F18-9E57-A1C04B8D2F63}; the class id doubles as the IASIO interface id.
constexpr CLSID kClassId = {
    0x7d3a9e41, 0x2b6c, 0x4f18, {0x9e, 0x57, 0xa1, 0xc0, 0x4b, 0x8d, 0x2f, 0x63}};
constexpr const char* kClassIdText = "{7D3A9E41-2B6C-4F18-9E57-A1C04B8D2F63}";
constexpr const char* kDriverName = "Zarn Virtual ASIO";
constexpr const char* kAsioKey = "SOFTWARE\\ASIO\\Zarn Virtual ASIO";
// Under HKEY_LOCAL_MACHINE; the environment variable names another key for one process, so
// tests that run side by side in one prefix each keep a configuration of their own.
constexpr const char* kConfigKey = "Software\\Zarn\\VirtualAsio";
constexpr const char* kConfigKeyVariable = "ZARN_VIRTUAL_ASIO_KEY";

} // namespace zva
