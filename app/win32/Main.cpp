// The program entry: the start-up sequence that builds the rack, the message loop, and the
// shutdown sequence that ends audio and MIDI before any slot goes away. User-interface thread.
#include <windows.h>

#include <commctrl.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "app/CommandLine.h"
#include "app/SetupFiles.h"
#include "app/SlotCrashReports.h"
#include "app/win32/LiveWindows.h"
#include "app/win32/RackWindow.h"
#include "app/win32/SetupFileDialogs.h"
#include "app/win32/SlotPanel.h"
#include "audio/AudioWatchdog.h"
#include "audio/DriverControl.h"
#include "audio/DriverFaultReports.h"
#include "audio/RackState.h"
#include "audio/StatusLog.h"
#include "audio/win32/AsioMaster.h"
#include "catalogue/PlugCatalogue.h"
#include "catalogue/win32/PluginMenu.h"
#include "host/SlotWindows.h"
#include "host/VstPlug.h"
#include "host/win32/GenericEditor.h"
#include "host/win32/Win32EditorHost.h"
#include "midi/MidiRouting.h"
#include "midi/win32/Win32MidiInput.h"
#include "platform/AsioDriverList.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "platform/win32/InstallServices.h"
#include "resources/resource.h"

namespace {

constexpr UINT kLoopTimerMs = 40;
constexpr int kPanelColumnPitch = 132;
constexpr int kPanelRowPitch = 122;
constexpr int kPanelLeft = 6;
constexpr int kPanelTop = 31;

// What the program owns for its whole run: the sixteen slots and the driver list. The rack
// record holds plain pointers to them, written here alone.
struct OwnedRack {
    std::vector<std::unique_ptr<VstPlug>> slots;
    std::unique_ptr<AsioDriverList> driverList;
};

void createSlots(HINSTANCE instance, OwnedRack& owned) {
    RackState& r = rack();
    HWND rackWindow = static_cast<HWND>(r.mainWindow);
    for (int i = 0; i < kSlotCount; ++i) {
        HWND panel =
            CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_SLOT), rackWindow, slotPanelProc, 0);
        r.slotPanels[i] = panel;
        owned.slots.push_back(std::make_unique<VstPlug>());
        VstPlug* plug = owned.slots.back().get();
        r.slotPlugs[i] = plug;
        plug->slotIndex = i;
        SetWindowLongPtrA(panel, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(plug));
        SetWindowPos(panel, nullptr, kPanelColumnPitch * (i / kSlotsPerChain) + kPanelLeft,
                     kPanelRowPitch * (i % kSlotsPerChain) + kPanelTop, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER);
        r.midiRoutes[i].selection.store(-1);
        r.midiRoutes[i].port.store(nullptr);
        r.midiRoutes[i].channel.store(0);
    }
}

void startUp(HINSTANCE instance, OwnedRack& owned) {
    RackState& r = rack();
    r.appInstance = instance;
    r.loopTimer = SetTimer(nullptr, 0, kLoopTimerMs, nullptr);

    INITCOMMONCONTROLSEX controls;
    controls.dwSize = 8;
    controls.dwICC = 0xFFFFFFFF;
    InitCommonControlsEx(&controls);

    rack().view = &win32RackView();
    r.mainWindow =
        CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_RACK), nullptr, rackWindowProc, 0);
    pluginMenuOwner = static_cast<HWND>(r.mainWindow);
    installLiveControlMenu();
    // Every box belongs to the rack window: while one shows, no click on the rack can start
    // the operation that showed it a second time.
    services().boxes().setOwner(r.mainWindow);
    StatusLog(rack(), "Initializing app...");
    buildPluginMenu(programCatalogue(), services());
    StatusLog(rack(), "Initing plug objects");
    createSlots(instance, owned);
    r.labelFont =
        CreateFontA(12, 5, 0, 0, 1, FALSE, FALSE, FALSE, 0, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Arial");
    genericEditorLook() = {instance, r.labelFont};
    StatusLog(rack(), "Creating AsioMaster");
    owned.driverList = createAsioMaster(services().guard(), &r);
    r.asioMaster = owned.driverList.get();
    StatusLog(rack(), "Analysing ASIO drivers");
    fillDriverList();
    StatusLog(rack(), "Analysing MIDI drivers");
    fillMidiPortList();
    StatusLog(rack(), "Finishing initialization");
    // deliberate: the user-interface thread runs below every other thread of the process (idle
    // in a high-priority process), so the driver's audio thread and the MIDI callback are never
    // held up by the window, at the price of a window that answers late on a busy machine.
    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
    StatusLog(rack(), "Basic init completed.");
}

// The loop timer's work: what the audio and MIDI threads have flagged reaches the window here,
// and what the driver asked for is carried out, in the program's own loop (never inside a modal
// box or another driver operation).
void onLoopTimer() {
    reportCrashedSlots(rack());
    watchAudioThread(rack(), monotonicMilliseconds());
    reportDriverFaults(rack(), monotonicMilliseconds());
    serviceDriverRequests(rack(), services());
    onLiveTimer();
}

// deliberate: no dialog navigation (no IsDialogMessage), so Tab does not move the focus
// between controls; the rack is played with the mouse and keys go to the focused control.
void runMessageLoop() {
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.hwnd == nullptr &&
            message.wParam == rack().loopTimer)
            onLoopTimer();
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Audio and MIDI end before any VstPlug is destroyed, so neither the audio cycle nor a MIDI
// message can reach a destroyed slot.
// The rack window and its panels take no input from here on: a box shown on the way (a
// plug-in asking something as it closes) runs a message loop, and a click there must not
// restart audio, reopen MIDI ports or reach the released driver.
void shutDown(OwnedRack& owned) {
    RackState& r = rack();
    EnableWindow(static_cast<HWND>(r.mainWindow), FALSE);
    closeLiveWindows();
    StatusLog(rack(), "Shutting down ASIO");
    stopAudio(rack());
    // An audio thread stuck in a plug-in may come back at any time and use whatever the
    // shutdown would free: the process ends here, as it is.
    if (audioThreadStuck(rack())) {
        StatusLog(rack(), "Zarn ends now: the audio thread is still stuck in a plug-in");
        TerminateProcess(GetCurrentProcess(), 1);
    }
    r.asioMaster = nullptr;
    owned.driverList.reset();
    r.asioDriver.detach(); // released with the AsioMaster
    StatusLog(rack(), "Shutting down MIDI");
    closeMidiPorts(rack(), services());
    StatusLog(rack(), "Cleaning up.");
    for (int i = 0; i < kSlotCount; ++i) {
        DestroyWindow(static_cast<HWND>(r.slotPanels[i]));
        r.slotPanels[i] = nullptr;
        r.slotPlugs[i] = nullptr;
        owned.slots[static_cast<std::size_t>(i)].reset();
    }
    rack().view = nullptr;
    services().boxes().setOwner(nullptr);
    DestroyWindow(static_cast<HWND>(r.mainWindow));
    r.mainWindow = nullptr;
    genericEditorLook() = {};
    pluginMenuOwner = nullptr;
    DeleteObject(static_cast<HFONT>(r.labelFont));
    r.labelFont = nullptr;
}

// A setup named on the command line (a double-clicked file, a shortcut) opens once the rack is
// built, as if chosen with Setup "Load"; without one the rack starts empty.
void openSetupFromCommandLine(const char* arguments) {
    const std::string path = setupPathFromCommandLine(arguments);
    if (!path.empty())
        loadRackSetup(rack(), services(), path.c_str(), programCatalogue());
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR arguments, int) {
    services() = win32Services();
    services().use(win32MidiInput());
    slotWindows().editors = &win32EditorHost();
    static Win32PluginMenu pluginChooser(programCatalogue());
    slotWindows().pluginMenu = &pluginChooser;
    OwnedRack owned;
    startUp(instance, owned);
    openSetupFromCommandLine(arguments);
    runMessageLoop();
    StatusLog(rack(), "Shutting down...");
    KillTimer(nullptr, rack().loopTimer);
    rack().loopTimer = 0;
    shutDown(owned);
    return 0;
}
