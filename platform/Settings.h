// The two stored settings of the rack (registry values on Windows): the plug-in folder and
// the folder of the last preset or bank file. User-interface thread only.
#pragma once

#include <string>

class Settings {
  public:
    virtual ~Settings() = default;
    // "Zarn.VstPath" under HKEY_LOCAL_MACHINE "software\Quillon". False when none is stored.
    virtual bool readPluginFolder(std::string& folder) = 0;
    // False when the value could not be stored.
    virtual bool writePluginFolder(const std::string& folder) = 0;
    // `BankPath` under HKEY_LOCAL_MACHINE "Software\Quillon\Tarnwick". False when the key
    // cannot be opened or holds no value.
    virtual bool readBankPath(std::string& folder) = 0;
    virtual bool writeBankPath(const std::string& folder) = 0;
};
