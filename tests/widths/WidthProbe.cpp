// A command-line probe built in both Windows trees, which run-across-widths starts from the
// 32-bit and the 64-bit side of one 64-bit prefix: the real preset code on a real plug-in, the
// real registry settings and the real ASIO driver list, each read from the probe's own width.
#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/BridgedLoads.h"
#include "app/SlotProcesses.h"
#include "audio/RackState.h"
#include "audio/win32/AsioMaster.h"
#include "host/EditorHost.h"
#include "host/LibraryWidth.h"
#include "host/RemoteGate.h"
#include "host/SlotWindows.h"
#include "host/VstPlug.h"
#include "host/win32/GenericEditor.h"
#include "host/win32/PlugEditorWindow.h"
#include "host/win32/Win32EditorHost.h"
#include "platform/ProgramFile.h"
#include "platform/ReplaceFile.h"
#include "platform/Settings.h"
#include "platform/win32/WidePaths.h"
#include "platform/win32/Win32Services.h"
#include "presets/PresetFileByPath.h"
#include "support/FakeRackView.h"
#include "support/TestServices.h"

namespace {

// The program the files are saved on: the fourth, or the last of a plug-in with fewer.
int savedOnProgram(VstPlug& plug) {
    return plug.getNumPrograms() > 3 ? 3 : plug.getNumPrograms() - 1;
}

// The state the saving side gives the plug-in: a value of its own for each program and
// parameter, none of them a default, and a name for each program.
float valueFor(int program, int param) {
    return 0.0625f + 0.09375f * float(program % 9) + 0.0078125f * float(param % 10);
}
std::string nameFor(int program) {
    return "Width " + std::to_string(program);
}

// The probe's services: the tests' own, with the real fault guard and the real host programs,
// so that a plug-in of the other width runs in the host program of its width beside the probe.
class ProbeServices : public TestServices {
  public:
    ProbeServices() {
        set.use(win32FaultGuard());
        set.use(win32ChildPrograms());
    }
};

int fail(const std::string& what) {
    std::fprintf(stderr, "width_probe (%s): %s\n", kProgramFileName, what.c_str());
    return 1;
}

bool loadInto(VstPlug& plug, const char* library) {
    return plug.loadPlugin(library) == 1 && plug.getNumPrograms() > 0 && plug.getNumParams() > 0;
}

void giveKnownState(VstPlug& plug) {
    for (int p = 0; p < plug.getNumPrograms(); ++p) {
        plug.setProgram(p);
        for (int i = 0; i < plug.getNumParams(); ++i)
            plug.setParameter(i, valueFor(p, i));
        std::string name = nameFor(p);
        plug.setProgramName(p, &name[0]);
    }
    plug.setProgram(savedOnProgram(plug));
}

// The current program holds program `from` of the known state, name and every parameter.
std::string differenceInProgram(VstPlug& plug, int from) {
    char name[kProgramNameBytes] = {};
    plug.getProgramName(plug.getProgram(), name);
    if (nameFor(from) != name)
        return "program " + std::to_string(plug.getProgram()) + " is named \"" + name + "\"";
    for (int i = 0; i < plug.getNumParams(); ++i)
        if (plug.getParameter(i) != valueFor(from, i))
            return "parameter " + std::to_string(i) + " of program " +
                   std::to_string(plug.getProgram()) + " is " +
                   std::to_string(plug.getParameter(i));
    return "";
}

std::string differenceInBank(VstPlug& plug) {
    if (plug.getProgram() != savedOnProgram(plug))
        return "the bank came back on program " + std::to_string(plug.getProgram());
    for (int p = 0; p < plug.getNumPrograms(); ++p) {
        plug.setProgram(p);
        const std::string difference = differenceInProgram(plug, p);
        if (!difference.empty())
            return difference;
    }
    plug.setProgram(savedOnProgram(plug));
    return "";
}

std::string boxesShown(const TestServices& testServices) {
    std::string text;
    for (const RecordedBox& box : testServices.boxes.boxes())
        text += " [" + box.title + ": " + box.text + "]";
    return text;
}

// save LIBRARY PRESET BANK: the known state, saved as a preset (of the program it is saved on)
// and a bank.
int save(const char* library, const char* preset, const char* bank) {
    ProbeServices testServices;
    VstPlug plug{testServices.set};
    if (!loadInto(plug, library))
        return fail(std::string("cannot load ") + library + boxesShown(testServices));
    giveKnownState(plug);
    if (!savePresetFile(plug, preset, false) || !savePresetFile(plug, bank, true) ||
        !testServices.boxes.boxes().empty())
        return fail("saving failed" + boxesShown(testServices));
    return 0;
}

// resave LIBRARY PRESET BANK PRESET2 BANK2: each file loaded into a fresh slot, its state
// checked against the known one, and saved again.
int resave(const char* library, const char* preset, const char* bank, const char* preset2,
           const char* bank2) {
    ProbeServices testServices;
    {
        VstPlug plug{testServices.set};
        if (!loadInto(plug, library))
            return fail(std::string("cannot load ") + library + boxesShown(testServices));
        // Into the program it was saved on, as a chunk plug-in may record the program's number.
        plug.setProgram(savedOnProgram(plug));
        if (!loadPresetFile(plug, preset, false))
            return fail(std::string("cannot open ") + preset);
        const std::string difference = differenceInProgram(plug, savedOnProgram(plug));
        if (!difference.empty())
            return fail(std::string("after loading ") + preset + ": " + difference);
        if (!savePresetFile(plug, preset2, false))
            return fail(std::string("cannot save ") + preset2);
    }
    {
        VstPlug plug{testServices.set};
        if (!loadInto(plug, library))
            return fail(std::string("cannot load ") + library);
        if (!loadPresetFile(plug, bank, true))
            return fail(std::string("cannot open ") + bank);
        const std::string difference = differenceInBank(plug);
        if (!difference.empty())
            return fail(std::string("after loading ") + bank + ": " + difference);
        if (!savePresetFile(plug, bank2, true))
            return fail(std::string("cannot save ") + bank2);
    }
    if (!testServices.boxes.boxes().empty())
        return fail("a box was shown:" + boxesShown(testServices));
    return 0;
}

// The blocks a crash or cost run plays: stereo, at the rate the rack opens plug-ins at. A
// render plays long blocks, whose answer from a host program has most of a tenth of a second
// to come on a loaded machine: one that came late would be passed through and the samples
// would not compare.
constexpr int kRate = 44100;
constexpr int kFrames = 256;
constexpr int kRenderFrames = 4096;
constexpr int kNoteBlocks = 12;
constexpr int kReleaseBlocks = 4;

// A 440 Hz triangle at half scale on both channels, from frame `at` on, from an integer phase:
// the same samples in both widths to the last bit (a sine from each width's own library would
// differ in its last bits, and so would what the plug-in makes of it).
void fillInput(std::vector<float>& left, std::vector<float>& right, long at) {
    constexpr std::uint64_t kStep = (std::uint64_t{440} << 32) / kRate;
    const int frames = static_cast<int>(left.size());
    for (int i = 0; i < frames; ++i) {
        const auto phase = static_cast<std::uint32_t>(kStep * static_cast<std::uint64_t>(at + i));
        const auto top = static_cast<std::int32_t>(phase >> 16);
        const std::int32_t v = top < 32768 ? top - 16384 : 49152 - top;
        left[i] = right[i] = static_cast<float>(v) / 32768.0f;
    }
}

// From the upward zero crossings of one channel.
double frequencyOf(const std::vector<float>& left, long from, long to) {
    double first = -1, last = -1;
    int crossings = 0;
    for (long n = from + 1; n < to; ++n) {
        const double a = left[n - 1], b = left[n];
        if (a < 0 && b >= 0) {
            const double t = static_cast<double>(n - 1) + a / (a - b);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * kRate / (last - first) : 0.0;
}

double levelOf(const std::vector<float>& left, long from, long to) {
    double sum = 0;
    for (long n = from; n < to; ++n)
        sum += static_cast<double>(left[n]) * left[n];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// render LIBRARY OUT: the plug-in plays A4 (note 69) over a 440 Hz input, then the note
// is let go; the left and right output of every block are written to OUT as floats. Prints the
// log line of a plug-in of the other width, then the frequency and the level of the left
// channel while the note sounds.
// What a slot played: both channels of every block, and the left one alone.
struct Played {
    std::vector<float> both;
    std::vector<float> left;
};

Played playNote(VstPlug& plug) {
    Played played;
    std::vector<float> left(kRenderFrames), right(kRenderFrames);
    float* io[2] = {left.data(), right.data()};
    for (int b = 0; b < kNoteBlocks + kReleaseBlocks; ++b) {
        if (b == 0)
            plug.midiMessage(0x90, 69, 100, 0);
        if (b == kNoteBlocks)
            plug.midiMessage(0x80, 69, 0, 0);
        fillInput(left, right, static_cast<long>(b) * kRenderFrames);
        plug.processBlock(io, io, kRenderFrames);
        played.both.insert(played.both.end(), left.begin(), left.end());
        played.both.insert(played.both.end(), right.begin(), right.end());
        played.left.insert(played.left.end(), left.begin(), left.end());
    }
    return played;
}

bool lateBlocks(VstPlug& plug) {
    return plug.gate().ownProcess() &&
           static_cast<const RemoteGate&>(plug.gate()).missedBlocks() != 0;
}

int render(const char* library, const char* out, bool ownProcess) {
    ProbeServices testServices;
    VstPlug plug{testServices.set};
    plug.ownProcess = ownProcess;
    if (plug.loadPlugin(library) != 1)
        return fail(std::string("cannot load ") + library + boxesShown(testServices));
    std::printf("%s\n", bridgedLoadLine(plug).c_str());
    plug.prepareAudio(kRate, kRenderFrames);
    const Played played = playNote(plug);
    if (plug.crashed())
        return fail("the plug-in crashed" + boxesShown(testServices));
    if (lateBlocks(plug))
        return fail("a block came back too late");
    std::FILE* file = openFile(out, "wb");
    if (!file || std::fwrite(played.both.data(), sizeof(float), played.both.size(), file) !=
                     played.both.size())
        return fail(std::string("cannot write ") + out);
    std::fclose(file);
    // The note's middle, clear of its attack and of the input's first blocks.
    const long from = 2L * kRenderFrames, to = static_cast<long>(kNoteBlocks) * kRenderFrames;
    std::printf("%.1f Hz, level %.3f\n", frequencyOf(played.left, from, to),
                levelOf(played.left, from, to));
    return plug.unloadPlugin() ? 0 : fail("the plug-in did not unload");
}

// restart LIBRARY: a synth in the host program of the other width is given a program and a
// parameter, kept by the rack's keeper, played, its host program ended; restarted, it is on
// that program and plays the same samples. Prints the crash line and the restart's log line.
int restart(const char* library) {
    ProbeServices testServices;
    VstPlug plug{testServices.set};
    FakeRackView view;
    RackState rack;
    rack.view = &view;
    rack.slotPlugs[0] = &plug;
    SlotProcesses processes;
    if (plug.loadPlugin(library) != 1 || !plug.gate().ownProcess())
        return fail(std::string("cannot load ") + library + " in a host program" +
                    boxesShown(testServices));
    plug.prepareAudio(kRate, kRenderFrames);
    processes.onTimer(rack, 1000);
    plug.setProgram(3);
    plug.setParameter(7, 0.6f);
    processes.onTimer(rack, 1040);
    processes.onTimer(rack, 1040 + SlotProcesses::kSettleMs);
    const Played before = playNote(plug);
    static_cast<RemoteGate&>(plug.gate()).endHostProgram();
    plug.gate().service();
    char line[kCrashReportBytes] = {};
    if (!plug.crashed() || !plug.takeCrashReport(line))
        return fail("not reported crashed");
    std::printf("%s\n", line);
    if (!processes.restart(rack, 0) || plug.crashed())
        return fail("did not restart" + boxesShown(testServices));
    std::printf("%s\n", view.log.empty() ? "" : view.log.back().c_str());
    std::printf("%s\n", bridgedLoadLine(plug).c_str());
    plug.prepareAudio(kRate, kRenderFrames);
    const Played after = playNote(plug);
    if (lateBlocks(plug))
        return fail("a block came back too late");
    std::printf("program %d, %s\n", plug.getProgram(),
                before.both == after.both ? "the same samples" : "other samples");
    return 0;
}

// crash LIBRARY: a hostile plug-in armed (its Trigger parameter) misbehaves in its first block;
// prints "crashed" once the slot says so (waited for at most ten seconds of blocks) and whether
// the blocks after it passed their signal through.
int crash(const char* library) {
    ProbeServices testServices;
    VstPlug plug{testServices.set};
    if (plug.loadPlugin(library) != 1)
        return fail(std::string("cannot load ") + library + boxesShown(testServices));
    std::printf("%s\n", bridgedLoadLine(plug).c_str());
    plug.prepareAudio(kRate, kFrames);
    std::vector<float> left(kFrames), right(kFrames);
    float* io[2] = {left.data(), right.data()};
    fillInput(left, right, 0);
    plug.processBlock(io, io, kFrames);
    if (plug.crashed())
        return fail("crashed before it was armed");
    plug.setParameter(0, 1.0f);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    long at = kFrames;
    while (!plug.crashed() && std::chrono::steady_clock::now() < until) {
        fillInput(left, right, at);
        plug.processBlock(io, io, kFrames);
        at += kFrames;
    }
    if (!plug.crashed())
        return fail("not reported crashed in ten seconds");
    std::vector<float> expected(kFrames), unused(kFrames);
    fillInput(left, right, at);
    fillInput(expected, unused, at);
    plug.processBlock(io, io, kFrames);
    std::printf("crashed, %s\n",
                left == expected ? "passing its signal" : "not passing its signal");
    return 0;
}

// cost LIBRARY BLOCKS: the mean and the worst time of one block of the plug-in, in
// microseconds, over BLOCKS blocks of 256 frames.
int cost(const char* library, int blocks, bool ownProcess) {
    ProbeServices testServices;
    VstPlug plug{testServices.set};
    plug.ownProcess = ownProcess;
    if (!loadInto(plug, library))
        return fail(std::string("cannot load ") + library + boxesShown(testServices));
    plug.prepareAudio(kRate, kFrames);
    std::vector<float> left(kFrames), right(kFrames);
    float* io[2] = {left.data(), right.data()};
    plug.midiMessage(0x90, 69, 100, 0);
    double total = 0, worst = 0;
    for (int b = 0; b < blocks; ++b) {
        fillInput(left, right, static_cast<long>(b) * kFrames);
        const auto start = std::chrono::steady_clock::now();
        plug.processBlock(io, io, kFrames);
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count();
        total += us;
        worst = us > worst ? us : worst;
    }
    const auto* remote =
        plug.gate().ownProcess() ? static_cast<const RemoteGate*>(&plug.gate()) : nullptr;
    std::printf("%s: %.1f us a block, worst %.1f us, %u late\n",
                bridgedLoadLine(plug).empty() ? (ownProcess ? "own process" : "in process")
                                              : "other width",
                total / blocks, worst, remote ? remote->missedBlocks() : 0u);
    return 0;
}

// Dispatches this thread's messages until `done` holds or about five seconds have passed.
template <typename Done> bool pumpUntil(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(5);
    }
    return true;
}

struct ClassSearch {
    const char* className;
    HWND found;
};

BOOL CALLBACK matchClass(HWND window, LPARAM search) {
    auto* s = reinterpret_cast<ClassSearch*>(search);
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (std::strcmp(name, s->className) == 0) {
        s->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK searchTopLevel(HWND window, LPARAM search) {
    auto* s = reinterpret_cast<ClassSearch*>(search);
    if (!matchClass(window, search))
        return FALSE;
    EnumChildWindows(window, matchClass, search);
    return s->found ? FALSE : TRUE;
}

// A window of the class anywhere on the desktop, of this process or another.
HWND windowOfClass(const char* className) {
    ClassSearch search{className, nullptr};
    EnumWindows(searchTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// editors OWN GENERIC: the plug-in OWN's own editor (ZarnPad's) opened through the slot's
// editor host, its window found (printed: its size and whose process it is in) and closed;
// then the generic editor of GENERIC, one row per parameter with the plug-in's names, and a
// row's edit reaching the plug-in.
int editors(const char* own, const char* generic, bool ownProcess) {
    ProbeServices testServices;
    GenericEditorLook look;
    HFONT font =
        CreateFontA(12, 5, 0, 0, 1, FALSE, FALSE, FALSE, 0, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Arial");
    look.font = font;
    const std::unique_ptr<EditorHost> host = makeWin32EditorHost(look);
    const SlotWindows windows{host.get(), nullptr};
    {
        VstPlug plug{testServices.set, windows};
        plug.ownProcess = ownProcess;
        if (plug.loadPlugin(own) != 1)
            return fail(std::string("cannot load ") + own + boxesShown(testServices));
        plug.openEditor(nullptr);
        if (!plug.editorOpen)
            return fail("its own editor did not open" + boxesShown(testServices));
        HWND pad = nullptr;
        if (!pumpUntil([&] { return (pad = windowOfClass("ZarnPadEditor")) != nullptr; }))
            return fail("no window of its own editor");
        DWORD process = 0;
        GetWindowThreadProcessId(pad, &process);
        RECT client = {};
        GetClientRect(pad, &client);
        std::printf("own editor: %ldx%ld, %s\n", static_cast<long>(client.right),
                    static_cast<long>(client.bottom),
                    process == GetCurrentProcessId() ? "in this process" : "in another process");
        plug.closeEditor();
        if (!pumpUntil([&] { return !IsWindow(pad); }) || plug.editorOpen)
            return fail("its own editor stayed open");
        std::printf("own editor closed\n");
    }
    {
        VstPlug plug{testServices.set, windows};
        plug.ownProcess = ownProcess;
        if (plug.loadPlugin(generic) != 1)
            return fail(std::string("cannot load ") + generic + boxesShown(testServices));
        plug.openEditor(nullptr);
        GenericEditor* editor = GenericEditor::fromView(plug.genericEditor.load());
        if (!plug.editorOpen || !editor)
            return fail("the generic editor did not open" + boxesShown(testServices));
        InvalidateRect(editor->window, nullptr, FALSE);
        if (!pumpUntil([&] { return editor->rows.holds(0); }))
            return fail("the generic editor showed no row");
        char name[kParameterTextBytes] = {};
        plug.getParameterName(0, name);
        editor->editParameter(0, 0.25f);
        std::printf(
            "generic editor: %d rows, the first \"%s\" (the plug-in's \"%s\"), set to %.2f\n",
            editor->paramCount, editor->rows.name(0), name, plug.getParameter(0));
        plug.closeEditor();
        if (plug.editorOpen || plug.genericEditor.load())
            return fail("the generic editor stayed open");
    }
    DeleteObject(font);
    return testServices.boxes.boxes().empty() ? 0
                                              : fail("a box was shown:" + boxesShown(testServices));
}

// The file of the module an object's interface table lives in: the driver's own library.
std::string moduleOf(const void* object) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            *static_cast<const char* const*>(object), &module))
        return "?";
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    return utf8Path(path);
}

const char* widthName(LibraryWidth width) {
    switch (width) {
    case LibraryWidth::bits32:
        return "32-bit";
    case LibraryWidth::bits64:
        return "64-bit";
    default:
        return "unknown";
    }
}

// drivers: one line for each driver this program lists: its name, then the library that
// serves it when opened and that library's width, or "cannot be opened".
int drivers() {
    TestServices testServices;
    const std::unique_ptr<AsioDriverList> list = createAsioMaster(win32FaultGuard());
    for (int i = 0; i < list->count(); ++i) {
        char name[AsioMaster::kMaxNameLength + 1] = {};
        list->name(i, name, sizeof name);
        IASIO* driver = list->open(i);
        if (!driver) {
            std::printf("%s\tcannot be opened\n", name);
            continue;
        }
        const std::string library = moduleOf(driver);
        std::printf("%s\t%s\t%s\n", name, library.c_str(),
                    widthName(libraryWidthOfFile(win32DynamicLibraries(), library.c_str())));
        list->close(i);
    }
    return 0;
}

// plugin-folder [FOLDER]: stores FOLDER as this program's plug-in folder, then prints the one
// this program reads ("<none>" without one).
int pluginFolder(const char* folder) {
    Settings& settings = win32Settings();
    if (folder && !settings.writePluginFolder(folder))
        return fail("cannot store the plug-in folder");
    std::string read;
    std::printf("%s\n", settings.readPluginFolder(read) ? read.c_str() : "<none>");
    return 0;
}

} // namespace

// The arguments are read from the wide command line, as UTF-8: the paths may have letters
// outside the ANSI code page.
int main() {
    int argc = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(utf8Path(wide[i]));
    LocalFree(wide);
    std::vector<const char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(a.c_str());
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "save" && argc == 5)
        return save(argv[2], argv[3], argv[4]);
    if (command == "resave" && argc == 7)
        return resave(argv[2], argv[3], argv[4], argv[5], argv[6]);
    if (command == "render" && (argc == 4 || argc == 5))
        return render(argv[2], argv[3], argc == 5);
    if (command == "restart" && argc == 3)
        return restart(argv[2]);
    if (command == "crash" && argc == 3)
        return crash(argv[2]);
    if (command == "cost" && (argc == 4 || argc == 5))
        return cost(argv[2], std::atoi(argv[3]), argc == 5);
    if (command == "editors" && (argc == 4 || argc == 5))
        return editors(argv[2], argv[3], argc == 5);
    if (command == "drivers" && argc == 2)
        return drivers();
    if (command == "plugin-folder" && (argc == 2 || argc == 3))
        return pluginFolder(argc == 3 ? argv[2] : nullptr);
    std::fprintf(stderr, "usage: width_probe save LIBRARY PRESET BANK\n"
                         "       width_probe resave LIBRARY PRESET BANK PRESET2 BANK2\n"
                         "       width_probe render LIBRARY OUT [own-process]\n"
                         "       width_probe restart LIBRARY\n"
                         "       width_probe crash LIBRARY\n"
                         "       width_probe cost LIBRARY BLOCKS [own-process]\n"
                         "       width_probe editors OWN GENERIC [own-process]\n"
                         "       width_probe drivers\n"
                         "       width_probe plugin-folder [FOLDER]\n");
    return 2;
}
