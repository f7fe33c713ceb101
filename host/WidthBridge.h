// Plug-ins of the other width: a 32-bit plug-in in Zarn64, or a 64-bit one in Zarn, cannot be
// loaded into the rack's process, so it runs in the host program of its own width beside the
// program (ZarnPluginHost.exe for 32 bits, ZarnPluginHost64.exe for 64), whatever the slot's
// choice of process. Where that program cannot run, the plug-in is refused with a message that
// says why.
#pragma once

#include "host/LibraryWidth.h"

class ChildPrograms;

// The host program that runs plug-ins of `width` (a file name), null for an unknown width.
const char* hostProgramFor(LibraryWidth width);

// "32-bit" or "64-bit"; empty for an unknown width.
const char* widthText(LibraryWidth width);

struct WidthRoute {
    // The host program the plug-in must run in, or null when it loads as any other.
    const char* hostProgram = nullptr;
    // The message of a refusal: the plug-in cannot load here at all.
    const char* refusal = nullptr;
};

// UI thread. Where a library of `width` runs in a program of the given width: in the rack's
// way for its own width (or an unknown one, which the loader then reports), in the other
// width's host program when that can start, else refused.
WidthRoute routeForWidth(LibraryWidth width, bool programIs64Bit, ChildPrograms& children);
