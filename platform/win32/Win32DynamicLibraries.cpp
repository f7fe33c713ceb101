// Dynamic libraries on Win32: LoadLibraryW on the UTF-8 path, GetProcAddress, FreeLibrary.
// Part of the core in the win32 tree because every Windows-side test that loads a plug-in
// needs it.
#include <windows.h>

#include "platform/DynamicLibraries.h"
#include "platform/ProgramFile.h"
#include "platform/win32/WidePaths.h"
#include "platform/win32/Win32Services.h"

namespace {

bool fileExists(const char* path) {
    const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

class Win32DynamicLibraries final : public DynamicLibraries {
  public:
    // UI thread.
    LibraryHandle load(const char* path) override {
        // A library with a missing dependency fails quietly instead of raising a system box.
        DWORD previous = 0;
        const bool modeSet =
            SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous) != 0;
        HMODULE module = LoadLibraryW(widePath(path).c_str());
        lastError_ = module ? 0 : GetLastError();
        if (modeSet)
            SetThreadErrorMode(previous, nullptr);
        return reinterpret_cast<LibraryHandle>(module);
    }
    // UI thread.
    std::string loadFailure(const char* path) override {
        if (!fileExists(path))
            return "the file was not found";
        switch (lastError_) {
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH:
        case ERROR_INVALID_EXE_SIGNATURE:
            return kProgramIs64Bit ? "not a 64-bit Windows library"
                                   : "not a 32-bit Windows library";
        case ERROR_MOD_NOT_FOUND:
            // The file is there, so what is missing is a library it needs.
            return "a DLL it needs is missing";
        case ERROR_DLL_INIT_FAILED:
        case ERROR_NOACCESS: // Wine's code for a fault in DllMain, which its loader caught
            return "its start-up code failed";
        default:
            return systemText(lastError_);
        }
    }
    // UI thread. Opened by the wide call, as the library is loaded: a path in characters the
    // ANSI code page lacks is read too. Shared for reading, writing and deleting, so a file
    // another program holds open is read as the loader would.
    std::size_t readStart(const char* path, unsigned char* buffer, std::size_t size) override {
        HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return 0;
        DWORD read = 0;
        const DWORD wanted = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(size);
        if (!ReadFile(file, buffer, wanted, &read, nullptr))
            read = 0;
        CloseHandle(file);
        return read;
    }
    // UI thread.
    void* findExport(LibraryHandle library, const char* name) override {
        if (!library)
            return nullptr;
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
    }
    // Any thread: the image the loader mapped, from its own headers (the module handle is its
    // base address).
    bool imageRange(LibraryHandle library, std::uintptr_t& begin, std::uintptr_t& end) override {
        begin = end = 0;
        if (!library)
            return false;
        const auto* base = static_cast<const unsigned char*>(library);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        if (dos->e_magic != IMAGE_DOS_SIGNATURE)
            return false;
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        if (nt->Signature != IMAGE_NT_SIGNATURE)
            return false;
        begin = reinterpret_cast<std::uintptr_t>(base);
        end = begin + nt->OptionalHeader.SizeOfImage;
        return true;
    }
    // UI thread: a retired library is released by the side that waited for its last block.
    void release(LibraryHandle library) override {
        if (library)
            FreeLibrary(static_cast<HMODULE>(library));
    }

  private:
    static std::string systemText(DWORD error) {
        // Wide, so a system's text in any language reaches the box as the rack's UTF-8.
        wchar_t text[256] = {};
        const DWORD length =
            FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, text, sizeof text / sizeof text[0], nullptr);
        text[length < 256 ? length : 255] = 0;
        std::string reason = utf8Path(text);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                                   reason.back() == ' ' || reason.back() == '.'))
            reason.pop_back();
        return reason.empty() ? "system error " + std::to_string(error) : reason;
    }

    DWORD lastError_ = 0;
};

} // namespace

DynamicLibraries& win32DynamicLibraries() {
    static Win32DynamicLibraries instance;
    return instance;
}
