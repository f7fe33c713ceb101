// The stored settings of the rack (registry values on Windows): the plug-in folders, the folder
// of the last preset or bank file, that of the last rack setup, the parallel-chains switch and
// the places of the rack's own windows.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Settings {
  public:
    virtual ~Settings() = default;
    // "Zarn.VstPath" under HKEY_LOCAL_MACHINE "software\Quillon". False when none is stored.
    virtual bool readPluginFolder(std::string& folder) = 0;
    // False when the value could not be stored.
    virtual bool writePluginFolder(const std::string& folder) = 0;
    // "Zarn.VstPaths" beside it: the plug-in folders after the first, in listed order (older
    // versions read only the first). False when none is stored.
    virtual bool readMorePluginFolders(std::vector<std::string>& folders) {
        (void)folders;
        return false;
    }
    virtual bool writeMorePluginFolders(const std::vector<std::string>& folders) {
        (void)folders;
        return false;
    }
    // "Zarn.Window.<name>" beside them: where the user last left one of the rack's own windows
    // (its top-left corner on the screen). False when none is stored.
    virtual bool readWindowPlace(const char* name, int& x, int& y) {
        (void)name;
        (void)x;
        (void)y;
        return false;
    }
    virtual bool writeWindowPlace(const char* name, int x, int y) {
        (void)name;
        (void)x;
        (void)y;
        return false;
    }
    // `BankPath` under HKEY_LOCAL_MACHINE "Software\Quillon\Tarnwick". False when the key
    // cannot be opened or holds no value.
    virtual bool readBankPath(std::string& folder) = 0;
    virtual bool writeBankPath(const std::string& folder) = 0;
    // "Zarn.SetupPath" beside the plug-in folder's value. False when none is stored.
    virtual bool readSetupFolder(std::string& folder) = 0;
    virtual bool writeSetupFolder(const std::string& folder) = 0;
    // "Zarn.ParallelChains" (a DWORD) under HKEY_LOCAL_MACHINE "software\Quillon": 0 keeps the
    // chains on the driver's thread, 1 chooses by their cost (the default), 2 always uses the
    // chain workers. False when none is stored.
    virtual bool readParallelChains(std::uint32_t& mode) {
        (void)mode;
        return false;
    }
    // "Zarn.PluginProcess" (a DWORD) beside it: where a slot runs the plug-ins it loads, 0 in
    // the rack's own process (the default), 1 each in a host program of its own. False when
    // none is stored.
    virtual bool readPluginProcess(std::uint32_t& mode) {
        (void)mode;
        return false;
    }
};
