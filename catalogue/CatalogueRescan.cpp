// The plug-in folders scanned on a thread of their own, the result handed over whole.
#include "catalogue/CatalogueRescan.h"

#include <chrono>
#include <utility>

#include "platform/Threads.h"

CatalogueRescan::~CatalogueRescan() {
    if (thread_.joinable())
        thread_.join();
}

bool CatalogueRescan::start(const std::vector<std::string>& folders, FolderListing& listing) {
    if (thread_.joinable())
        return false;
    result_ = std::make_unique<RescanResult>();
    finished_.store(false, std::memory_order_relaxed);
    thread_ = std::thread(scan, this, folders, &listing);
    return true;
}

// Scan thread: the only code that touches result_ until finished_ is set.
void CatalogueRescan::scan(CatalogueRescan* self, std::vector<std::string> folders,
                           FolderListing* listing) {
    // Not above the window: on one processor a scan at normal priority would starve it.
    runAtWindowPriority();
    const auto began = std::chrono::steady_clock::now();
    RescanResult& result = *self->result_;
    result.report = scanFolders(result.catalogue, folders, *listing);
    result.milliseconds =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - began)
                                       .count());
    self->finished_.store(true, std::memory_order_release); // pairs with take's acquire
}

std::unique_ptr<RescanResult> CatalogueRescan::take() {
    if (!thread_.joinable() || !finished_.load(std::memory_order_acquire))
        return nullptr;
    thread_.join(); // the thread has nothing left to do but return
    finished_.store(false, std::memory_order_relaxed);
    return std::move(result_);
}
