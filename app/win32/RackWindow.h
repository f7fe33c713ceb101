// The rack window (dialog template 134): its procedure, the two lists filled at start-up, and
// the RackView that the audio engine and the MIDI routing see. User-interface thread only.
#pragma once

#include <windows.h>

#include "audio/RackState.h"
#include "audio/RackView.h"

struct RackUi;

// The window's context is the RackUi passed as the creation parameter (CreateDialogParam's
// lParam); it must outlive the window. Before WM_INITDIALOG, and without one, the commands do
// nothing.
INT_PTR CALLBACK rackWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Appends every installed ASIO driver's name to the driver combo; selects none.
void fillDriverList(RackUi& ui);
// Appends every MIDI input device's product name to the "MIDI Drivers" list; selects none.
void fillMidiPortList(RackUi& ui);

// The rack window's controls, reached through the rack's mainWindow and slotPanels.
class Win32RackView final : public RackView {
  public:
    explicit Win32RackView(RackState& rack) : rack_(rack) {}

    void statusLog(const char* text) override;
    void* windowHandle() override { return rack_.mainWindow; }

    int midiListCount() override;
    int midiListSelectedCount() override;
    bool midiListIsSelected(int index) override;

    void clearSlotMidiCombo(int slot) override;
    void addSlotMidiEntry(int slot, const char* text) override;
    void setSlotMidiSelection(int slot, int selection) override;

    void refreshSlotPanel(int slot) override;
    void selectSlotProgram(int slot, int program) override;
    int driverListSelection() override;
    void clearPairCombos() override;
    void addInputPairEntry(const char* text) override;
    void addOutputPairEntry(const char* text) override;
    void selectInputPair(int chain, int pair) override;
    void selectOutputPair(int chain, int pair) override;
    void selectDriverEntry(int index) override;
    void setMidiListSelected(int index, bool selected) override;
    void showChainMuted(int chain, bool muted) override;
    void showSlot(int slot) override;

  private:
    HWND control(int id) const;
    HWND slotPanel(int slot) const;
    HWND slotMidiCombo(int slot) const;
    void addToAll(const int (&ids)[kChainCount], const char* text) const;

    RackState& rack_;
};
