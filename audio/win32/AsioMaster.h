// The installed ASIO drivers as listed under HKEY_LOCAL_MACHINE "software\asio", opened and
// closed through COM by list position, each creation and Release under the fault guard.
// User-interface thread only (COM apartment of that thread).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "platform/AsioDriverList.h"

class FaultGuard;
struct RackState;

class AsioMaster final : public AsioDriverList {
  public:
    // Builds the list from the registry; initialises COM when at least one driver is listed.
    // Each creation and Release runs under `guard`, which outlives the list; a driver that
    // crashes in one is logged to `logTo` (none: not logged).
    explicit AsioMaster(FaultGuard& guard, const RackState* logTo = nullptr);
    // Destroy: releases every open driver, frees the list and ends COM if it began it.
    ~AsioMaster() override;
    AsioMaster(const AsioMaster&) = delete;
    AsioMaster& operator=(const AsioMaster&) = delete;

    int count() override;
    void name(int index, char* buffer, int size) override;
    IASIO* open(int index) override;
    void close(int index) override;
    void abandon(int index) override;

    static constexpr int kMaxNameLength = 127;

  private:
    struct Entry {
        CLSID clsid;
        std::string name;
        IASIO* driver = nullptr;
    };
    // Release under the fault guard; a driver that faults there is logged and forgotten.
    void release(Entry& entry);
    void logCrash(const Entry& entry, const char* call) const;

    std::vector<Entry> entries_;
    bool comInitialised_ = false;
    FaultGuard& guard_;
    const RackState* logTo_;
};

// The program's driver list (the `AsioMaster` of start-up), guarded by `guard`.
std::unique_ptr<AsioDriverList> createAsioMaster(FaultGuard& guard,
                                                 const RackState* logTo = nullptr);
