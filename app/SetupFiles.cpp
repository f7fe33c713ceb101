// Reading and writing rack setup files, and the Setup commands with their messages.
#include "app/SetupFiles.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "app/SetupCapture.h"
#include "app/SetupRestore.h"
#include "audio/StatusLog.h"
#include "platform/MessageBoxes.h"
#include "platform/ReplaceFile.h"
#include "platform/Services.h"
#include "setup/SetupText.h"

namespace {

void showSetupProblem(const Services& s, const std::string& text) {
    s.boxes().show(text.c_str(), kSetupErrorTitle, kBoxOk);
}

// The size of an open file, -1 when it cannot be told.
long fileSize(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    // A failing ftell gives -1, which passes through as the size. The seek back to the start is
    // needed because the caller reads from the current position.
    const long size = std::ftell(file);
    return std::fseek(file, 0, SEEK_SET) == 0 ? size : -1;
}

} // namespace

// An empty result means success; otherwise it is the text to show the user.
std::string readSetupFile(const char* path, RackSetup& setup) {
    std::FILE* file = path ? openFile(path, "rb") : nullptr;
    if (file == nullptr)
        return kSetupNotOpened;
    const long size = fileSize(file);
    // Checked before the buffer is made, so a file over the limit takes no memory.
    if (size < 0 || static_cast<unsigned long>(size) > kSetupFileLimit) {
        std::fclose(file);
        return size < 0 ? kSetupNotOpened : kSetupTooLarge;
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    // An empty file skips the read, as data() of an empty vector may be null, and goes to the
    // parser as zero bytes.
    const std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    if (got != bytes.size())
        return kSetupNotOpened;
    return parseSetupText(bytes.data(), bytes.size(), setup);
}

// The text goes to a second file that replaces the target only once it is completely written, so a
// failed save leaves the previous setup file in place.
bool writeSetupFile(const char* path, const RackSetup& setup) {
    if (path == nullptr || *path == '\0')
        return false;
    const std::string text = writeSetupText(setup);
    // Beside the target, so the final rename stays on one volume.
    const std::string saving = std::string(path) + ".zarn-saving";
    std::FILE* file = openFile(saving.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool complete = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The call stands before `complete` here and in the next line, so the file is flushed and
    // closed even after a failed write.
    complete = flushFileToDisk(file) && complete;
    complete = std::fclose(file) == 0 && complete;
    // Here `complete` stands first: a file with any failed step must not replace the target. The
    // file is closed by now, since Windows normally refuses to rename an open one.
    complete = complete && replaceFile(saving.c_str(), path);
    if (!complete)
        removeFile(saving.c_str());
    return complete;
}

bool saveRackSetup(RackState& r, const LiveControl& live, const Services& s, const char* path) {
    const RackSetup setup = captureRack(r, live, s);
    // A null or empty path is refused in here, so the log line below is built only from a usable
    // path.
    if (!writeSetupFile(path, setup)) {
        showSetupProblem(s, kSetupNotWritten);
        return false;
    }
    StatusLog(r, (std::string("Setup saved: ") + path).c_str());
    return true;
}

bool loadRackSetup(RackState& r, LiveControl& live, const Services& s, const char* path,
                   const PlugCatalogue& catalogue) {
    const auto start = std::chrono::steady_clock::now();
    RackSetup setup;
    // The whole file is read and parsed into a separate record before the rack is touched, so an
    // unreadable setup leaves the rack as it was.
    const std::string problem = readSetupFile(path, setup);
    if (!problem.empty()) {
        showSetupProblem(s, problem);
        return false;
    }
    StatusLog(r, (std::string("Loading setup: ") + path).c_str());
    restoreRack(r, live, s, setup, catalogue);
    // The time covers reading, parsing and restoring, measured on a clock that changes of the
    // system time do not affect.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    StatusLog(r, ("Setup loaded in " + std::to_string(took.count()) + " ms").c_str());
    return true;
}
