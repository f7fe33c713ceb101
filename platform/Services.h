// The operating-system services the portable core uses, one interface each, never missing: a
// set is built from all eight, and a test swaps one for its double or for a null object.
#pragma once

class DynamicLibraries;
class FaultGuard;
class MessageBoxes;
class Settings;
class FolderListing;
class MidiInput;
class IdleTimers;
class FolderChooser;
class ChildPrograms;

class Services {
  public:
    Services(DynamicLibraries& libraries, FaultGuard& guard, MessageBoxes& boxes,
             Settings& settings, FolderListing& folders, MidiInput& midi, IdleTimers& timers,
             FolderChooser& folderChooser)
        : libraries_(&libraries), guard_(&guard), boxes_(&boxes), settings_(&settings),
          folders_(&folders), midi_(&midi), timers_(&timers), folderChooser_(&folderChooser) {}

    DynamicLibraries& libraries() const { return *libraries_; }
    FaultGuard& guard() const { return *guard_; }
    MessageBoxes& boxes() const { return *boxes_; }
    Settings& settings() const { return *settings_; }
    FolderListing& folders() const { return *folders_; }
    MidiInput& midi() const { return *midi_; }
    IdleTimers& timers() const { return *timers_; }
    FolderChooser& folderChooser() const { return *folderChooser_; } // the plug-in folder browser
    // The helper programs (the plug-in host program); a set made without them starts none.
    ChildPrograms& children() const;

    // Replaces one service; before any other thread uses the set.
    void use(DynamicLibraries& libraries) { libraries_ = &libraries; }
    void use(FaultGuard& guard) { guard_ = &guard; }
    void use(MessageBoxes& boxes) { boxes_ = &boxes; }
    void use(Settings& settings) { settings_ = &settings; }
    void use(FolderListing& folders) { folders_ = &folders; }
    void use(MidiInput& midi) { midi_ = &midi; }
    void use(IdleTimers& timers) { timers_ = &timers; }
    void use(FolderChooser& folderChooser) { folderChooser_ = &folderChooser; }
    void use(ChildPrograms& children) { children_ = &children; }

  private:
    DynamicLibraries* libraries_;
    FaultGuard* guard_;
    MessageBoxes* boxes_;
    Settings* settings_;
    FolderListing* folders_;
    MidiInput* midi_;
    IdleTimers* timers_;
    FolderChooser* folderChooser_;
    ChildPrograms* children_ = nullptr;
};

// A set of null objects: nothing loads, a guarded step runs unguarded, no box shows, nothing is
// stored or found, no MIDI port exists, no timer starts and no folder is chosen.
Services nullServices();
