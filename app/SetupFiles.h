// Rack setup files by path and the two Setup commands behind them: reading a file whole and
// refusing it before anything changes, and saving through a file beside the target that
// replaces it only once complete. User-interface thread only; blocks on file input and output.
#pragma once

#include <cstddef>
#include <string>

#include "setup/RackSetup.h"

struct LiveControl;
struct PlugCatalogue;
struct RackState;
class Services;

// Larger files are refused unread: no rack's state comes near it.
constexpr std::size_t kSetupFileLimit = 256u * 1024u * 1024u;

constexpr const char* kSetupNotOpened = "The rack setup file could not be opened.";
constexpr const char* kSetupTooLarge = "The rack setup file is too large to be a rack setup.";
constexpr const char* kSetupNotWritten = "The rack setup could not be written.";

// UI thread. Empty text when `setup` was filled, else the message that refuses the file.
std::string readSetupFile(const char* path, RackSetup& setup);
// UI thread. False when the file could not be written whole; an earlier file at the path is
// then as it was.
bool writeSetupFile(const char* path, const RackSetup& setup);

// UI thread. The Setup "Save" command: the rack into the file; a failure is shown under
// "Setup Error". True when the file was written.
bool saveRackSetup(RackState& r, const LiveControl& live, const Services& s, const char* path);
// UI thread. The Setup "Load" command: a file that is not a setup, or is damaged, is refused
// with a message box before anything in the rack changes; otherwise the rack is restored from
// it, and "Setup loaded in <n> ms" ends the log lines of the load. A plug-in moved since the
// save is looked for in `catalogue`. True when the rack was restored.
bool loadRackSetup(RackState& r, LiveControl& live, const Services& s, const char* path,
                   const PlugCatalogue& catalogue);
