// The driver list under Wine: the virtual driver registers itself and is listed; entries whose
// class is missing, whose server file is missing or that name no class are skipped; class ids
// match in any case; names are cut; drivers open once, close, and are released by Destroy.
#include <gtest/gtest.h>

#include <objbase.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asio/VirtualDriverSupport.h"
#include "audio/asio.h"
#include "audio/win32/AsioMaster.h"
#include "drivers/virtual/DriverIds.h"
#include "platform/win32/Win32Services.h"
#include "support/Utf8Calls.h"

namespace {

// Keeps two kinds of absence apart: "<no key>" when the key cannot be opened, "<no value>" when
// the key is there but the value cannot be read. The unregistering test relies on this to see that
// whole keys are gone and not just emptied. A null value name means the key's default value.
std::string readString(HKEY root, const std::string& path, const char* value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<no key>";
    RegCloseKey(key);
    return registryTextUtf8(root, path, value, "<no value>");
}

// Creates the key, and any parent keys it needs, before writing. The ASSERT returns from this
// helper only, so a caller carries on after a failure here, with the test already marked as
// failed.
void writeString(HKEY root, const std::string& path, const char* value, const std::string& text,
                 DWORD type = REG_SZ) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS)
        << path;
    // Types other than REG_SZ go in as raw bytes; the size + 1 stores the terminating null, which
    // registry strings are expected to include.
    if (type == REG_SZ)
        setRegistryTextUtf8(key, value, text);
    else
        RegSetValueExA(key, value, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

std::string lower(std::string s) {
    // std::tolower is undefined for negative values, so each char passes through unsigned char
    // first.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// SetUp gives this class a server path that does not exist and the next one the Windows directory,
// a path that exists but is no file.
constexpr const char* kMissingFileClass = "{5A0E0001-1111-4222-8333-944455556661}";
constexpr const char* kDirectoryClass = "{5A0E0002-1111-4222-8333-944455556662}";
// SetUp writes no CLSID key for this id, so an entry naming it points at a class that is not
// registered.
constexpr const char* kUnknownClass = "{5A0E0003-1111-4222-8333-944455556663}";
// Server paths as expandable strings, through a variable this test sets.
constexpr const char* kExpandedClass = "{5A0E0004-1111-4222-8333-944455556664}";
// Its path uses the same variable and folder as the class above but names a DLL that is not there,
// so expanding the path must not be enough to get an entry listed.
constexpr const char* kExpandedMissingClass = "{5A0E0005-1111-4222-8333-944455556665}";
constexpr const char* kBinVariable = "ZARN_ASIO_TEST_BIN";

// Holds borrowed pointers only: a string built by a test, such as a lower-cased class id, must
// outlive the addEntry call that reads it.
struct TestEntry {
    const char* key;
    const char* clsid;       // null: no clsid value
    const char* description; // null: no description value
};

// Registry entries of this test, created under software\asio and removed afterwards. Keys
// begin with "Zarn Test" so they sort together, after "Zarn Virtual ASIO" is not assumed.
class AsioMasterTest : public ::testing::Test {
  protected:
    // Registers the driver afresh before each test, since tests here unregister it or change its
    // server path. All of this must be in the registry before a test builds its AsioMaster. If an
    // ASSERT stops SetUp, the test body is skipped but TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(driver.loaded()) << virtualDriverPath();
        ASSERT_EQ(driver.registerServer(), S_OK);
        writeString(HKEY_CLASSES_ROOT,
                    std::string("CLSID\\") + kMissingFileClass + "\\InprocServer32", nullptr,
                    "Z:\\no\\such\\folder\\driver.dll");
        char windows[MAX_PATH];
        GetWindowsDirectoryA(windows, MAX_PATH);
        writeString(HKEY_CLASSES_ROOT,
                    std::string("CLSID\\") + kDirectoryClass + "\\InprocServer32", nullptr,
                    windows);
        // Set in this process's own environment, which is where the % reference in the two
        // expandable paths is resolved.
        SetEnvironmentVariableW(wideText(kBinVariable).c_str(), wideText(ZARN_BIN_DIR).c_str());
        writeString(HKEY_CLASSES_ROOT, std::string("CLSID\\") + kExpandedClass + "\\InprocServer32",
                    nullptr, std::string("%") + kBinVariable + "%\\ZarnVirtualAsio.dll",
                    REG_EXPAND_SZ);
        writeString(HKEY_CLASSES_ROOT,
                    std::string("CLSID\\") + kExpandedMissingClass + "\\InprocServer32", nullptr,
                    std::string("%") + kBinVariable + "%\\NoSuchDriver.dll", REG_EXPAND_SZ);
    }
    // Runs after failed tests too. Results are ignored because a key may never have been created.
    // The virtual driver's own registration is not removed here.
    void TearDown() override {
        for (const std::string& key : created_)
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, ("software\\asio\\" + key).c_str());
        for (const char* c :
             {kMissingFileClass, kDirectoryClass, kExpandedClass, kExpandedMissingClass}) {
            // RegDeleteKeyA refuses a key that still has subkeys, so InprocServer32 has to go
            // before the class key that holds it.
            RegDeleteKeyA(HKEY_CLASSES_ROOT,
                          (std::string("CLSID\\") + c + "\\InprocServer32").c_str());
            RegDeleteKeyA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + c).c_str());
        }
    }
    void addEntry(const TestEntry& e) {
        const std::string path = std::string("software\\asio\\") + e.key;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        // Recorded as soon as the key exists, so TearDown removes it even when writing one of the
        // values below fails.
        created_.push_back(e.key);
        // A null field leaves the value out altogether, which is a different case from an empty
        // string.
        if (e.clsid != nullptr)
            writeString(HKEY_LOCAL_MACHINE, path, "CLSID", e.clsid);
        if (e.description != nullptr)
            writeString(HKEY_LOCAL_MACHINE, path, "Description", e.description);
    }
    // The names the list gives for this test's own entries, in list order.
    static std::vector<std::string> testNames(AsioDriverList& list) {
        std::vector<std::string> names;
        char name[128];
        for (int i = 0; i < list.count(); ++i) {
            list.name(i, name, sizeof name);
            const std::string n = name;
            // Leaves out whatever other drivers the machine lists, and the virtual driver's own
            // entry. "Zarn Test" catches entries listed under their key name for lack of a
            // description, "DDDD" the overlong description.
            if (n.rfind("Zarn Test", 0) == 0 || n.rfind("Test Driver", 0) == 0 ||
                n.rfind("DDDD", 0) == 0)
                names.push_back(n);
        }
        return names;
    }

    LoadedVirtualDriver driver;
    // Key names relative to software\asio, not full paths.
    std::vector<std::string> created_;
};

TEST_F(AsioMasterTest, TheVirtualDriverRegistersItselfAndIsListed) {
    const std::string classKey = std::string("CLSID\\") + zva::kClassIdText;
    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\Zarn Virtual ASIO", "CLSID"),
              zva::kClassIdText);
    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\Zarn Virtual ASIO", "Description"),
              "Zarn Virtual ASIO");
    // Compared in lower case because Windows paths ignore case and the two spellings may differ.
    EXPECT_EQ(lower(readString(HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", nullptr)),
              lower(virtualDriverPath()));
    EXPECT_EQ(readString(HKEY_CLASSES_ROOT, classKey + "\\InprocServer32", "ThreadingModel"),
              "Apartment");

    LARGE_INTEGER t0, t1, f;
    QueryPerformanceCounter(&t0);
    AsioMaster master(win32FaultGuard());
    QueryPerformanceCounter(&t1);
    QueryPerformanceFrequency(&f);
    // Printed for information only; no limit is checked. Ticks times 1000 over ticks per second
    // gives milliseconds: 25,000 ticks at 10,000,000 per second are 2.50 ms.
    std::printf("driver list of %d entries built in %.2f ms\n", master.count(),
                static_cast<double>(t1.QuadPart - t0.QuadPart) * 1000.0 /
                    static_cast<double>(f.QuadPart));
    // findDriver gives -1 for a name that is not listed, so any index from 0 up means found.
    const int index = findDriver(master, "Zarn Virtual ASIO");
    ASSERT_GE(index, 0);
    IASIO* asio = master.open(index);
    ASSERT_NE(asio, nullptr);
    char name[32] = {};
    asio->getDriverName(name);
    EXPECT_STREQ(name, "Zarn Virtual ASIO");
    master.close(index);

    // Unregistered, it is no longer listed; registered again, it is back.
    ASSERT_EQ(driver.unregisterServer(), S_OK);
    EXPECT_EQ(readString(HKEY_CLASSES_ROOT, classKey, nullptr), "<no key>");
    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\Zarn Virtual ASIO", "CLSID"),
              "<no key>")
        << "the driver entry goes too, not only its class";
    {
        // A new list is built after each registration change, so the check does not depend on what
        // the first list read earlier.
        AsioMaster without(win32FaultGuard());
        EXPECT_EQ(findDriver(without, "Zarn Virtual ASIO"), -1);
    }
    ASSERT_EQ(driver.registerServer(), S_OK);
    AsioMaster again(win32FaultGuard());
    EXPECT_GE(findDriver(again, "Zarn Virtual ASIO"), 0);
}

TEST_F(AsioMasterTest, ListsOnlyEntriesWhoseClassNamesAnExistingServerFile) {
    const std::string lowerClass = lower(zva::kClassIdText);
    const std::string longName(200, 'D');
    const TestEntry entries[] = {
        {"Zarn Test 1 missing file", kMissingFileClass, "Test Driver missing file"},
        {"Zarn Test 2 lower case", lowerClass.c_str(), "Test Driver lower case"},
        {"Zarn Test 3 no description", zva::kClassIdText, nullptr},
        {"Zarn Test 4 unknown class", kUnknownClass, "Test Driver unknown class"},
        {"Zarn Test 5 no clsid", nullptr, "Test Driver no clsid"},
        {"Zarn Test 6 directory", kDirectoryClass, "Test Driver directory"},
        {"Zarn Test 7 long", zva::kClassIdText, longName.c_str()},
        {"Zarn Test 8 mixed case", "{7d3A9e41-2B6c-4f18-9E57-a1C04b8D2f63}", "Test Driver mixed"},
        {"Zarn Test 9 expanded path", kExpandedClass, "Test Driver expanded"},
        {"Zarn Test 9 expanded missing", kExpandedMissingClass, "Test Driver expanded missing"},
    };
    for (const TestEntry& e : entries)
        addEntry(e);

    AsioMaster master(win32FaultGuard());
    // Five of the ten entries remain, in the order of their keys and not of their descriptions.
    // The one without a description appears under its key name. The 200 D's come back as 127
    // without an ellipsis: the list itself holds the shortened name, which just fits the 128-byte
    // buffer in testNames with its terminator.
    const std::vector<std::string> expected = {"Test Driver lower case",
                                               "Zarn Test 3 no description", std::string(127, 'D'),
                                               "Test Driver mixed", "Test Driver expanded"};
    EXPECT_EQ(testNames(master), expected);
}

long bareSwitches = 0;
// Both switch callbacks raise the same counter, so the test passes whichever of the two the driver
// calls.
void countSwitch(long, ASIOBool) {
    ++bareSwitches;
}
ASIOTime* countSwitchTimeInfo(ASIOTime*, long, ASIOBool) {
    ++bareSwitches;
    return nullptr;
}
void ignoreRateChange(ASIOSampleRate) {}
// Answering 0 to every message tells the driver that the host supports none of the optional
// features it asks about, time info included.
long answerNothing(long, long, void*, double*) {
    return 0;
}

// A server registered as a bare file name (as the ASIO driver for Wine registers itself) is
// found in the system folder where the loader finds it, and plays; a bare name that is nowhere
// is skipped as before.
TEST_F(AsioMasterTest, AServerRegisteredAsABareFileNameIsFoundWhereTheLoaderLooks) {
    char system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    const std::string copy = std::string(system) + "\\ZarnVirtualAsioBare.dll";
    ASSERT_TRUE(copyFileUtf8(virtualDriverPath().c_str(), copy.c_str(), FALSE)) << copy;
    const std::string server = std::string("CLSID\\") + zva::kClassIdText + "\\InprocServer32";
    // Replaces the full path that SetUp's registration wrote, so until the driver is registered
    // again its class can be reached only through the bare name. The missing-file class below gets
    // a bare name in the same way.
    writeString(HKEY_CLASSES_ROOT, server, nullptr, "ZarnVirtualAsioBare.dll");
    writeString(HKEY_CLASSES_ROOT, std::string("CLSID\\") + kMissingFileClass + "\\InprocServer32",
                nullptr, "NoSuchZarnDriver.dll");
    addEntry({"Zarn Test bare name", zva::kClassIdText, "Test Driver bare name"});
    addEntry({"Zarn Test bare missing", kMissingFileClass, "Test Driver bare missing"});
    {
        AsioMaster master(win32FaultGuard());
        EXPECT_EQ(testNames(master), std::vector<std::string>{"Test Driver bare name"});
        const int index = findDriver(master, "Test Driver bare name");
        ASSERT_GE(index, 0);
        IASIO* asio = master.open(index);
        ASSERT_NE(asio, nullptr);
        asio->init(nullptr);
        // One input and one output, both channel 0. The two buffer pointers of each start null and
        // are filled in by createBuffers.
        ASIOBufferInfo infos[2] = {{ASIOTrue, 0, {nullptr, nullptr}},
                                   {ASIOFalse, 0, {nullptr, nullptr}}};
        ASIOCallbacks callbacks = {countSwitch, ignoreRateChange, answerNothing,
                                   countSwitchTimeInfo};
        long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
        ASSERT_EQ(asio->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
        ASSERT_EQ(asio->createBuffers(infos, 2, minimum, &callbacks), ASE_OK);
        // Cleared right before the start, so only switches from this run count.
        bareSwitches = 0;
        ASSERT_EQ(asio->start(), ASE_OK);
        // Waits for four switches, but at most 200 times 10 ms, about two seconds, so a silent
        // driver fails the check below and does not hang the test.
        for (int i = 0; i < 200 && bareSwitches < 4; ++i)
            Sleep(10);
        // The driver must stop calling back and drop its buffers before it is closed, and before
        // the callback table, a local of this block, goes away.
        asio->stop();
        asio->disposeBuffers();
        EXPECT_GE(bareSwitches, 4);
        master.close(index);
    }
    // Windows will not delete a DLL that is still loaded. The block above has therefore closed the
    // driver and destroyed the list before COM is asked to unload unused servers, and the copy is
    // deleted last.
    CoFreeUnusedLibraries();
    ASSERT_EQ(driver.registerServer(), S_OK); // the full path again, for the other tests
    deleteFileUtf8(copy.c_str());
}

TEST_F(AsioMasterTest, NamesThatDoNotFitAreCutWithAnEllipsis) {
    addEntry({"Zarn Test names", zva::kClassIdText, "Test Driver Seventeen"}); // 21 characters
    AsioMaster master(win32FaultGuard());
    const int index = findDriver(master, "Test Driver Seventeen");
    ASSERT_GE(index, 0);

    struct Case {
        int size;
        const char* expected;
    };
    // The size counts the terminator: 21 characters fit in 22 bytes. In 21 bytes there is room for
    // 20, so 17 characters and three dots remain; in 10 bytes, six and the dots; in 4, the dots
    // alone.
    const Case cases[] = {
        {64, "Test Driver Seventeen"},
        {22, "Test Driver Seventeen"},
        {21, "Test Driver Seven..."},
        {10, "Test D..."},
        {4, "..."},
    };
    for (const Case& c : cases) {
        char buffer[64];
        // The filler makes a write past the given size visible: the byte at buffer[size] must
        // still be 'x'. Size 64 has no such byte inside the buffer, hence the condition below.
        std::memset(buffer, 'x', sizeof buffer);
        master.name(index, buffer, c.size);
        EXPECT_STREQ(buffer, c.expected) << "size " << c.size;
        EXPECT_LT(std::strlen(buffer), static_cast<size_t>(c.size));
        if (c.size < 64) {
            EXPECT_EQ(buffer[c.size], 'x') << "wrote past size " << c.size;
        }
    }
    char buffer[16] = "unchanged";
    // The index equal to count() is the first invalid one; the buffer must come back as an empty
    // string and not keep its old text.
    master.name(master.count(), buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
}

TEST_F(AsioMasterTest, OpensAnEntryOnceUntilItIsClosed) {
    addEntry({"Zarn Test open A", zva::kClassIdText, "Test Driver open A"});
    addEntry({"Zarn Test open B", zva::kClassIdText, "Test Driver open B"});
    AsioMaster master(win32FaultGuard());
    const int a = findDriver(master, "Test Driver open A");
    const int b = findDriver(master, "Test Driver open B");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);

    IASIO* first = master.open(a);
    ASSERT_NE(first, nullptr);
    // The limit is per list entry, not per class: a second open of A gives null, while B, with the
    // same class id, opens.
    EXPECT_EQ(master.open(a), nullptr) << "already open";
    IASIO* other = master.open(b);
    EXPECT_NE(other, nullptr) << "another entry of the same class is an object of its own";
    EXPECT_NE(other, first);
    EXPECT_EQ(master.open(-1), nullptr);
    EXPECT_EQ(master.open(master.count()), nullptr);

    // The object answers IASIO under its class id and IUnknown, nothing else.
    void* same = nullptr;
    // IASIO has no interface id of its own; drivers are asked for it by their class id. Success
    // adds a reference, which the Release below gives back so that close can still free the
    // object. The refused query adds none.
    EXPECT_EQ(first->QueryInterface(zva::kClassId, &same), S_OK);
    EXPECT_EQ(same, static_cast<void*>(first));
    first->Release();
    EXPECT_EQ(first->QueryInterface(IID_IClassFactory, &same), E_NOINTERFACE);

    master.close(a);
    master.close(a); // closing twice is harmless
    // Opens A again, so that with B, never closed here, two objects are alive for the next check.
    // Both are left to the list's destruction.
    EXPECT_NE(master.open(a), nullptr);
    EXPECT_EQ(driver.canUnloadNow(), S_FALSE) << "two drivers are open";
}

TEST_F(AsioMasterTest, DestroyReleasesOpenDriversAndEndsCom) {
    {
        AsioMaster master(win32FaultGuard());
        const int index = findDriver(master, "Zarn Virtual ASIO");
        ASSERT_GE(index, 0);
        IASIO* asio = master.open(index);
        ASSERT_NE(asio, nullptr);
        // S_FALSE means the DLL still has live objects. The driver is deliberately not closed in
        // this block, so only the list's destruction can release it.
        EXPECT_EQ(driver.canUnloadNow(), S_FALSE);
        // COM is initialised on this thread while the list lives.
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        // CoInitialize counts even when it returns S_FALSE, so it needs its own CoUninitialize.
        // Without this one, COM would outlive the list and the S_OK check below would fail.
        CoUninitialize();
    }
    EXPECT_EQ(driver.canUnloadNow(), S_OK) << "Destroy released the open driver";
    // COM was ended with the list: initialising it now is a first initialisation.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // Balances the successful first initialisation, so the thread is left without COM for the
    // tests that follow.
    CoUninitialize();
}

} // namespace
