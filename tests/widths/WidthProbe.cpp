// A command-line probe built in both Windows trees, which run-across-widths starts from the
// 32-bit and the 64-bit side of one 64-bit prefix: the real preset code on a real plug-in, the
// real registry settings and the real ASIO driver list, each read from the probe's own width.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "audio/win32/AsioMaster.h"
#include "host/LibraryWidth.h"
#include "host/VstPlug.h"
#include "platform/ProgramFile.h"
#include "platform/Settings.h"
#include "platform/win32/Win32Services.h"
#include "presets/PresetFileByPath.h"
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
    TestServices testServices;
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
    TestServices testServices;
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

// The file of the module an object's interface table lives in: the driver's own library.
std::string moduleOf(const void* object) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            *static_cast<const char* const*>(object), &module))
        return "?";
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    return path;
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

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "save" && argc == 5)
        return save(argv[2], argv[3], argv[4]);
    if (command == "resave" && argc == 7)
        return resave(argv[2], argv[3], argv[4], argv[5], argv[6]);
    if (command == "drivers" && argc == 2)
        return drivers();
    if (command == "plugin-folder" && (argc == 2 || argc == 3))
        return pluginFolder(argc == 3 ? argv[2] : nullptr);
    std::fprintf(stderr, "usage: width_probe save LIBRARY PRESET BANK\n"
                         "       width_probe resave LIBRARY PRESET BANK PRESET2 BANK2\n"
                         "       width_probe drivers\n"
                         "       width_probe plugin-folder [FOLDER]\n");
    return 2;
}
