// The operating-system services the portable core reaches, one interface each. The program
// installs the Win32 implementations at start-up; native tests install POSIX ones or doubles.
#pragma once

class DynamicLibraries;
class FaultGuard;
class MessageBoxes;
class Settings;
class FolderListing;
class MidiInput;
class IdleTimers;
class FolderChooser;

struct Services {
    DynamicLibraries* libraries = nullptr;
    FaultGuard* guard = nullptr;
    MessageBoxes* boxes = nullptr;
    Settings* settings = nullptr;
    FolderListing* folders = nullptr;
    MidiInput* midi = nullptr;
    IdleTimers* timers = nullptr;
    FolderChooser* folderChooser = nullptr; // the plug-in folder browser
};

// The one process-wide set. Written at start-up (or by a test's set-up) before any other
// thread runs; read from any thread afterwards.
Services& services();
