// The child's side of a helper program's link (Win32ChildPrograms.cpp makes the parent's): the
// program finds its shared block and events from its command line, taking each object over
// from its parent with DuplicateHandle, and keeps a handle on the parent so it can end with it.
#pragma once

#include <windows.h>

#include <cstddef>

constexpr unsigned kMostChildEvents = 8;

struct ParentLink {
    void* shared = nullptr; // the block the parent's ChildLink::shared() names
    std::size_t bytes = 0;
    HANDLE events[kMostChildEvents] = {};
    unsigned eventCount = 0;
    HANDLE parent = nullptr; // signalled when the parent process has ended
};

// False when the command line names no parent or its objects cannot be taken over.
bool joinParent(const wchar_t* commandLine, ParentLink& link);
