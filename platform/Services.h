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
class EditorHost;
class PluginChooser;
class RackView;
class FolderChooser;

struct Services {
    DynamicLibraries* libraries = nullptr;
    FaultGuard* guard = nullptr;
    MessageBoxes* boxes = nullptr;
    Settings* settings = nullptr;
    FolderListing* folders = nullptr;
    MidiInput* midi = nullptr;
    IdleTimers* timers = nullptr;
    EditorHost* editors = nullptr;          // editor host windows (host/)
    PluginChooser* pluginMenu = nullptr;    // the plug-in popup menu (catalogue/)
    RackView* view = nullptr;               // the rack window's controls (app/)
    FolderChooser* folderChooser = nullptr; // the plug-in folder browser (catalogue/)
};

// The one process-wide set. Written at start-up (or by a test's set-up) before any other
// thread runs; read from any thread afterwards.
Services& services();
