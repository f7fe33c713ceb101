// The rack window's controls as the audio engine and the MIDI routing see them. The Win32 rack
// window implements it; tests use a double. User-interface thread only.
#pragma once

class RackView {
  public:
    virtual ~RackView() = default;
    // Appends a line to the "Messages" list and selects it.
    virtual void statusLog(const char* text) = 0;
    virtual void* windowHandle() = 0;

    // The "MIDI Drivers" list (control 1000).
    virtual int midiListCount() = 0;
    virtual int midiListSelectedCount() = 0;
    virtual bool midiListIsSelected(int index) = 0;
    // Each slot panel's MIDI combo (control 1012).
    virtual void clearSlotMidiCombo(int slot) = 0;
    virtual void addSlotMidiEntry(int slot, const char* text) = 0;
    virtual void setSlotMidiSelection(int slot, int selection) = 0;
    // A slot panel shows its slot's name and editor state afresh (after a crash). Views
    // without panels ignore it.
    virtual void refreshSlotPanel(int slot) { (void)slot; }
    // Each slot panel's program combo (control 1049): shows the entry of a recalled program.
    virtual void selectSlotProgram(int, int) {}

    // The driver combo (control 1042): the selected entry, -1 for none.
    virtual int driverListSelection() = 0;
    // The eight pair combos: cleared together; an entry is appended to all four of a side.
    virtual void clearPairCombos() = 0;
    virtual void addInputPairEntry(const char* text) = 0;
    virtual void addOutputPairEntry(const char* text) = 0;
    virtual void selectInputPair(int chain, int pair) = 0;
    virtual void selectOutputPair(int chain, int pair) = 0;

    // Restoring a rack setup: the driver combo's entry (-1 for none), one MIDI list entry
    // selected or not, a mute toggle's look, and a slot panel shown anew from its slot (button
    // text, program list and current program, bypass and editor looks).
    virtual void selectDriverEntry(int index) = 0;
    virtual void setMidiListSelected(int index, bool selected) = 0;
    virtual void showChainMuted(int chain, bool muted) = 0;
    virtual void showSlot(int slot) = 0;
};
