// Loading and saving a slot's preset (.fxp) or bank (.fxb) file by path, for the slot panel.
// A save never destroys the earlier file: it goes to a file beside it that replaces it only
// once complete. User-interface thread only; blocks on file input and output.
#pragma once

class VstPlug;

// Opens the file for reading and loads it as a bank or a preset. Returns whether the file
// could be opened; a file that cannot be opened is not reported and nothing is read, while
// refused contents are reported by the reader under "Tarnwick Error".
bool loadPresetFile(VstPlug& plug, const char* path, bool bank);
// Saves the slot's current program (or, for a bank, all its programs) to the path. Any
// failure shows "The effect file could not be written." under "Tarnwick Error" and leaves an
// existing file at the path as it was. Returns whether a file could be created beside the
// path (false: nothing was written, for instance in a missing or read-only folder).
bool savePresetFile(VstPlug& plug, const char* path, bool bank);
