// Folder listing on POSIX (opendir/readdir, stat): the plug-in scan walks real folder trees in
// the native tree, with Windows separators and wildcards translated.
#pragma once

#include "platform/FolderListing.h"

FolderListing& posixFolderListing();

// Windows-style wildcard match: "*" any run, "?" one character, letters compared without
// case (as FindFirstFile matches "*.dll" against "PLUG.DLL").
bool wildcardMatches(const char* pattern, const char* name);
