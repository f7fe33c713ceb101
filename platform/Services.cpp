// The null service set.
#include "platform/Services.h"

#include "platform/ChildPrograms.h"
#include "platform/NullServices.h"

Services nullServices() {
    // The null objects hold no state, so one of each serves every set.
    static NullDynamicLibraries libraries;
    static NullFaultGuard guard;
    static NullMessageBoxes boxes;
    static NullSettings settings;
    static NullFolderListing folders;
    static NullMidiInput midi;
    static NullIdleTimers timers;
    static NullFolderChooser folderChooser;
    return Services(libraries, guard, boxes, settings, folders, midi, timers, folderChooser);
}

ChildPrograms& Services::children() const {
    static NullChildPrograms none;
    return children_ ? *children_ : none;
}
