// The Win32 implementations of the platform interfaces, one getter each.
#pragma once

class DynamicLibraries;
class FaultGuard;
class MessageBoxes;
class IdleTimers;
class Settings;
class FolderListing;
class FolderChooser;
class ChildPrograms;

DynamicLibraries& win32DynamicLibraries(); // LoadLibraryA, GetProcAddress, FreeLibrary
FaultGuard& win32FaultGuard();             // structured exceptions caught around a step
MessageBoxes& win32MessageBoxes();         // MessageBoxA with no owner
IdleTimers& win32IdleTimers();             // SetTimer(NULL, ...) thread timers
Settings& win32Settings();                 // the two registry values
FolderListing& win32FolderListing();       // FindFirstFileW / GetFileAttributesW, UTF-8 names
FolderChooser& win32FolderChooser();       // SHBrowseForFolderW
ChildPrograms& win32ChildPrograms();       // helper programs over a file mapping and events

// The exception codes the fault guard catches: processor faults (access violations, illegal
// instructions, divisions by zero and the like), not software exceptions.
bool isWin32ProcessorFault(unsigned long code);
