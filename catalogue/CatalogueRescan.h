// A rescan of the plug-in folders while the rack runs: the new catalogue is built on a thread
// of its own, so the window answers meanwhile, and handed to the user-interface thread whole,
// which swaps it in between two messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/FolderScan.h"
#include "catalogue/PlugCatalogue.h"

class FolderListing;

// What a finished rescan hands over.
struct RescanResult {
    PlugCatalogue catalogue;
    ScanReport report;
    std::uint64_t milliseconds = 0; // the scan's own time, on its thread
};

class CatalogueRescan {
  public:
    CatalogueRescan() = default;
    ~CatalogueRescan(); // UI thread; waits for a scan still running
    CatalogueRescan(const CatalogueRescan&) = delete;
    CatalogueRescan& operator=(const CatalogueRescan&) = delete;

    // UI thread; allocates and starts a thread. Scans the folders (copied) through `listing`,
    // which the scan thread alone uses until the result is taken. False while a scan runs.
    bool start(const std::vector<std::string>& folders, FolderListing& listing);
    // UI thread: a scan started and not yet taken.
    bool running() const { return thread_.joinable(); }
    // UI thread; never blocks. The finished scan's result, once (null while it runs or when
    // none was started). The thread has ended when it returns one.
    std::unique_ptr<RescanResult> take();

  private:
    static void scan(CatalogueRescan* self, std::vector<std::string> folders,
                     FolderListing* listing);

    std::thread thread_;
    // The scan's result: written by the scan thread alone before `finished_`, read by the UI
    // thread alone after it.
    std::unique_ptr<RescanResult> result_;
    // Rescan hand-over: the scan thread stores true (release) once result_ is complete; the UI
    // thread reads it (acquire) before it touches result_.
    std::atomic<bool> finished_{false};
};
