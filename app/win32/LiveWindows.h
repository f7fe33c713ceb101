// The live control windows: "Scenes", "MIDI Controls" and "Rack load" from the rack window's
// system menu, the slot panel's right-click menu with its "Key zone" dialog, and the 40 ms
// service that refreshes them. User-interface thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/SlotProcesses.h"
#include "app/win32/WindowPlaces.h"
#include "audio/RackState.h"
#include "audio/SlotLoad.h"
#include "midi/MidiBindings.h"
#include "midi/TempoControl.h"

struct LiveControl;
class Services;
class VstPlug;

class LiveWindows {
  public:
    LiveWindows(RackState& rack, LiveControl& control, const Services& services,
                WindowPlaces& places)
        : rack_(rack), control_(control), services_(services), places_(places) {}
    ~LiveWindows() { close(); }
    LiveWindows(const LiveWindows&) = delete;
    LiveWindows& operator=(const LiveWindows&) = delete;

    // Adds the four commands to the rack window's system menu.
    void installMenu();
    // The rack window's system menu command; true when it was one of ours.
    bool onSystemCommand(WPARAM command);
    // Every 40 ms (the loop timer): MIDI's requests, learn, the switches' looks and the meters.
    void onTimer();
    // The slot panel's right-click menu at screen position (x, y).
    void showSlotMenu(HWND panel, VstPlug& plug, int x, int y);
    // Shutdown: closes the windows.
    void close();
    // The slots whose plug-in runs in a process of its own: kept states, restart, moving.
    SlotProcesses& processes() { return processes_; }

  private:
    SlotProcesses processes_;
    // What the Scenes window shows, so that it follows the scene list, the selected ports and
    // the control choice when they change elsewhere (a setup load, the rack window's port
    // list).
    struct ScenesShown {
        unsigned sceneRevision = 0;
        std::vector<unsigned> ports;
        int controlSelection = -1;
    };

    static INT_PTR CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void onClose(HWND window);
    void onCommand(HWND window, int id, int notification);
    void openWindow(HWND& window, int templateId, RackWindowKind kind);
    HWND rackWindow() const;
    HINSTANCE programInstance() const;

    std::string sourceName(int input, int channel) const;
    std::string slotName(int slot) const;
    std::string targetName(const MidiBinding& b) const;
    std::string bindingText(const MidiBinding& b) const;
    std::string loadLine(int slot, const LoadShare& share) const;
    std::string tempoStatus() const;
    std::string tapSourceText() const;

    void fillSceneList(HWND window, int selectNumber);
    void fillControlCombo(HWND window);
    void followScenes(HWND window);
    void recallFromWindow(int number);
    void onScenesCommand(HWND window, int id, int notification);

    void fillBindingList(HWND window);
    void onControlsCommand(HWND window, int id, int notification);

    void fillTempoWindow(HWND window);
    void fillClockCombo(HWND window);
    void applyTempoFields(HWND window);
    void onTempoCommand(HWND window, int id, int notification);
    void followTempo();
    void watchClock();

    void refreshLoadWindow(double periodTicks);
    void sampleMeters();
    void refreshSwitchLooks();
    void takeEditorRequests();
    void refreshLearnStatus();

    RackState& rack_;
    LiveControl& control_;
    const Services& services_;
    WindowPlaces& places_;
    HWND scenesWindow_ = nullptr;
    HWND controlsWindow_ = nullptr;
    HWND loadWindow_ = nullptr;
    HWND tempoWindow_ = nullptr;
    SlotLoadMeter meters_[kSlotCount];
    ScenesShown scenesShown_;
    // The bindings the MIDI Controls window lists, so that it follows changes made elsewhere
    // (a slot that loaded another plug-in, a setup load).
    std::vector<MidiBinding> bindingsShown_;
    // What the Tempo window shows, so that it follows tap, clock, scenes and setups.
    struct TempoShown {
        std::string status;
        std::string tapSource;
        TempoSetting setting;
        bool on = false;
        std::vector<unsigned> ports;
        int clockInput = -1;
    } tempoShown_;
    // The Tempo window's Tap button (UI thread).
    TapTempo buttonTap_;
    // The clock watch: the pulses counted at the last look, and when the count last moved.
    std::uint32_t clockPulsesSeen_ = 0;
    std::uint64_t clockMovedMs_ = 0;
    bool clockRunning_ = false;
};
