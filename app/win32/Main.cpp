// The program entry: the start-up sequence that builds the rack, the message loop, and the
// shutdown sequence that ends audio and MIDI before any slot goes away. User-interface thread.
#include <windows.h>

#include <commctrl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/CommandLine.h"
#include "app/LiveControl.h"
#include "app/SetupFiles.h"
#include "app/SlotCrashReports.h"
#include "app/win32/PluginFolderWindow.h"
#include "app/win32/RackUi.h"
#include "app/win32/SlotPanel.h"
#include "audio/AudioWatchdog.h"
#include "audio/DriverControl.h"
#include "audio/DriverFaultReports.h"
#include "audio/RackState.h"
#include "audio/StatusLog.h"
#include "audio/win32/AsioMaster.h"
#include "catalogue/PlugCatalogue.h"
#include "catalogue/win32/PluginMenu.h"
#include "host/EditorHost.h"
#include "host/SlotWindows.h"
#include "host/VstPlug.h"
#include "host/win32/GenericEditor.h"
#include "host/win32/PluginThreadFaults.h"
#include "host/win32/Win32EditorHost.h"
#include "midi/MidiRouting.h"
#include "midi/win32/Win32MidiInput.h"
#include "platform/AsioDriverList.h"
#include "platform/MessageBoxes.h"
#include "platform/Services.h"
#include "platform/Settings.h"
#include "platform/win32/InstallServices.h"
#include "platform/win32/WidePaths.h"
#include "resources/resource.h"

namespace {

constexpr UINT kLoopTimerMs = 40;
constexpr int kPanelColumnPitch = 132;
constexpr int kPanelRowPitch = 122;
constexpr int kPanelLeft = 6;
constexpr int kPanelTop = 31;

// What the program owns for its whole run, in the order it is built: the service set, the
// rack record and its live control, the plug-in catalogue and its menu, the windows' context,
// the plug-in folders window, the slots' window parts (the editor host, with the look of its
// generic editors, and the menu), the sixteen slots (made with the set and the window parts,
// which they keep), the driver list, the message loop's timer and the label font. The rack record
// holds plain pointers to the slots and the driver list, written here alone; everything else is
// handed the references it uses.
struct Program {
    Program() : services(win32Services()) { services.use(win32MidiInput()); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    Services services;
    RackState rack;
    LiveControl liveControl;
    PlugCatalogue catalogue;
    Win32PluginMenu pluginMenu{catalogue};
    RackUi ui{rack, liveControl, services, catalogue};
    PluginFolderWindow folderWindow{rack, services, pluginMenu, ui.places};
    GenericEditorLook editorLook; // the label font's, once it exists
    std::unique_ptr<EditorHost> editorHost = makeWin32EditorHost(editorLook);
    SlotWindows slotWindows{editorHost.get(), &pluginMenu};
    std::vector<std::unique_ptr<VstPlug>> slots;
    std::unique_ptr<AsioDriverList> driverList;
    UINT_PTR loopTimer = 0;    // the 40 ms thread timer of the message loop
    HFONT labelFont = nullptr; // the generic editors' label font
};

void createSlots(HINSTANCE instance, Program& program) {
    RackState& r = program.rack;
    HWND rackWindow = static_cast<HWND>(r.mainWindow);
    // Where the slots run the plug-ins they load: "Zarn.PluginProcess", 0 (or none) in this
    // process, 1 each in a host program of its own.
    std::uint32_t pluginProcessDefault = 0;
    program.services.settings().readPluginProcess(pluginProcessDefault);
    for (int i = 0; i < kSlotCount; ++i) {
        HWND panel = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_SLOT), rackWindow,
                                        slotPanelProc, reinterpret_cast<LPARAM>(&program.ui));
        r.slotPanels[i] = panel;
        program.slots.push_back(std::make_unique<VstPlug>(program.services, program.slotWindows));
        VstPlug* plug = program.slots.back().get();
        r.slotPlugs[i] = plug;
        plug->slotIndex = i;
        plug->ownProcess = pluginProcessDefault == 1;
        SetWindowLongPtrA(panel, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(plug));
        SetWindowPos(panel, nullptr, kPanelColumnPitch * (i / kSlotsPerChain) + kPanelLeft,
                     kPanelRowPitch * (i % kSlotsPerChain) + kPanelTop, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER);
    }
}

void startUp(HINSTANCE instance, Program& program) {
    RackState& r = program.rack;
    // Before any plug-in loads: a fault on a thread of a plug-in's own parks that thread.
    installPluginThreadFaults();
    program.loopTimer = SetTimer(nullptr, 0, kLoopTimerMs, nullptr);

    INITCOMMONCONTROLSEX controls;
    controls.dwSize = 8;
    controls.dwICC = 0xFFFFFFFF;
    InitCommonControlsEx(&controls);

    r.view = &program.ui.view;
    r.mainWindow = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_RACK), nullptr, rackWindowProc,
                                      reinterpret_cast<LPARAM>(&program.ui));
    program.pluginMenu.setOwner(static_cast<HWND>(r.mainWindow));
    program.ui.live.installMenu();
    program.ui.folders = &program.folderWindow;
    program.folderWindow.installMenu();
    // Every box belongs to the rack window: while one shows, no click on the rack can start
    // the operation that showed it a second time.
    program.services.boxes().setOwner(r.mainWindow);
    StatusLog(r, "Initializing app...");
    // With several folders, one that could not be scanned is named; one folder starts silent,
    // as it always did.
    const ScanReport scanned = program.pluginMenu.build(program.services);
    if (scanned.folderCount > 1)
        for (const std::string& problem : scanned.problems)
            StatusLog(r, problem.c_str());
    StatusLog(r, "Initing plug objects");
    createSlots(instance, program);
    program.labelFont =
        CreateFontA(12, 5, 0, 0, 1, FALSE, FALSE, FALSE, 0, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Arial");
    program.editorLook = {instance, program.labelFont};
    StatusLog(r, "Creating AsioMaster");
    program.driverList = createAsioMaster(program.services.guard(), &r);
    r.asioMaster = program.driverList.get();
    StatusLog(r, "Analysing ASIO drivers");
    fillDriverList(program.ui);
    StatusLog(r, "Analysing MIDI drivers");
    fillMidiPortList(program.ui);
    StatusLog(r, "Finishing initialization");
    // deliberate: the user-interface thread runs below every other thread of the process (idle
    // in a high-priority process), so the driver's audio thread and the MIDI callback are never
    // held up by the window, at the price of a window that answers late on a busy machine.
    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
    StatusLog(r, "Basic init completed.");
}

// The loop timer's work: what the audio and MIDI threads have flagged reaches the window here,
// and what the driver asked for is carried out, in the program's own loop (never inside a modal
// box or another driver operation).
void onLoopTimer(Program& program) {
    RackState& r = program.rack;
    keepPluginThreadFaults();
    reportCrashedSlots(r);
    watchAudioThread(r, monotonicMilliseconds());
    reportDriverFaults(r, monotonicMilliseconds());
    serviceDriverRequests(r, program.services, monotonicMilliseconds());
    program.ui.live.onTimer();
    program.folderWindow.onTimer();
}

// deliberate: no dialog navigation (no IsDialogMessage), so Tab does not move the focus
// between controls; the rack is played with the mouse and keys go to the focused control.
void runMessageLoop(Program& program) {
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.hwnd == nullptr &&
            message.wParam == program.loopTimer)
            onLoopTimer(program);
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Audio and MIDI end before any VstPlug is destroyed, so neither the audio cycle nor a MIDI
// message can reach a destroyed slot.
// The rack window and its panels take no input from here on: a box shown on the way (a
// plug-in asking something as it closes) runs a message loop, and a click there must not
// restart audio, reopen MIDI ports or reach the released driver.
void shutDown(Program& program) {
    RackState& r = program.rack;
    EnableWindow(static_cast<HWND>(r.mainWindow), FALSE);
    program.ui.live.close();
    program.folderWindow.close();
    StatusLog(r, "Shutting down ASIO");
    stopAudio(r);
    // An audio thread stuck in a plug-in may come back at any time and use whatever the
    // shutdown would free: the process ends here, as it is.
    if (audioThreadStuck(r)) {
        StatusLog(r, "Zarn ends now: the audio thread is still stuck in a plug-in");
        TerminateProcess(GetCurrentProcess(), 1);
    }
    r.asioMaster = nullptr;
    program.driverList.reset();
    r.asioDriver.detach(); // released with the AsioMaster
    StatusLog(r, "Shutting down MIDI");
    closeMidiPorts(r, program.liveControl.midi, program.services);
    StatusLog(r, "Cleaning up.");
    for (int i = 0; i < kSlotCount; ++i) {
        DestroyWindow(static_cast<HWND>(r.slotPanels[i]));
        r.slotPanels[i] = nullptr;
        r.slotPlugs[i] = nullptr;
        program.slots[static_cast<std::size_t>(i)].reset();
    }
    r.view = nullptr;
    program.services.boxes().setOwner(nullptr);
    DestroyWindow(static_cast<HWND>(r.mainWindow));
    r.mainWindow = nullptr;
    program.editorLook = {};
    program.pluginMenu.setOwner(nullptr);
    DeleteObject(program.labelFont);
    program.labelFont = nullptr;
}

// A setup named on the command line (a double-clicked file, a shortcut) opens once the rack is
// built, as if chosen with Setup "Load"; without one the rack starts empty.
// The arguments are read from the wide command line (after the program's own name, as the
// system cuts it for WinMain), so a setup whose path has letters outside the ANSI code page
// opens.
void openSetupFromCommandLine(Program& program) {
    const wchar_t* line = GetCommandLineW();
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"')
            ++line;
        if (*line)
            ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t')
            ++line;
    }
    const std::string path = setupPathFromCommandLine(utf8Path(line).c_str());
    if (!path.empty())
        loadRackSetup(program.rack, program.liveControl, program.services, path.c_str(),
                      program.catalogue);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    const auto program = std::make_unique<Program>();
    startUp(instance, *program);
    openSetupFromCommandLine(*program);
    runMessageLoop(*program);
    StatusLog(program->rack, "Shutting down...");
    KillTimer(nullptr, program->loopTimer);
    program->loopTimer = 0;
    shutDown(*program);
    return 0;
}
