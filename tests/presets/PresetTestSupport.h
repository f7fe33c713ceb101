// Shared set-up of the preset and bank file tests: a slot holding one of the call-recording
// fixtures (whose control block the test reaches), files in a scratch folder of the test's
// own, big-endian byte builders, and readers of the recorder's call log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/VstPlug.h"
#include "platform/DynamicLibraries.h"
#include "platform/ReplaceFile.h"
#include "plugins/fixtures/RecorderProtocol.h"
#include "support/TestServices.h"

using Bytes = std::vector<unsigned char>;

// Big-endian byte building, the way the formats lay out a file.
struct ByteBuilder {
    Bytes bytes;
    ByteBuilder& int32(std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<unsigned char>(u >> shift));
        return *this;
    }
    ByteBuilder& magic(const char* four) { return raw(four, 4); }
    ByteBuilder& float32(float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        return int32(static_cast<std::int32_t>(u));
    }
    ByteBuilder& raw(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + n);
        return *this;
    }
    ByteBuilder& zeros(std::size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    // A 28-byte name field: the text, then zero bytes.
    ByteBuilder& name28(const std::string& text) {
        Bytes field(28, 0);
        std::memcpy(field.data(), text.data(), text.size() < 28 ? text.size() : 28);
        return raw(field.data(), field.size());
    }
    ByteBuilder& append(const Bytes& more) { return raw(more.data(), more.size()); }
};

inline std::int32_t bigEndianAt(const Bytes& b, std::size_t offset) {
    return static_cast<std::int32_t>(
        (std::uint32_t(b[offset]) << 24) | (std::uint32_t(b[offset + 1]) << 16) |
        (std::uint32_t(b[offset + 2]) << 8) | std::uint32_t(b[offset + 3]));
}

// A folder of the test's own, removed at the end.
class ScratchFolder {
  public:
    ScratchFolder() {
        namespace fs = std::filesystem;
        const auto base = fs::temp_directory_path();
        for (int n = 0;; ++n) {
            path_ =
                base / ("zarn-presets-" + std::to_string(std::rand()) + "-" + std::to_string(n));
            std::error_code error;
            if (fs::create_directory(path_, error))
                break;
        }
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline void writeWholeFile(const std::string& path, const Bytes& bytes) {
    std::FILE* f = openFile(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    const std::size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ASSERT_EQ(written, bytes.size());
}

inline Bytes readWholeFile(const std::string& path) {
    Bytes bytes;
    std::FILE* f = openFile(path.c_str(), "rb");
    if (!f)
        return bytes;
    unsigned char piece[4096];
    std::size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, f)) > 0)
        bytes.insert(bytes.end(), piece, piece + n);
    std::fclose(f);
    return bytes;
}

// Runs one of the slot's file operations on a file holding `bytes`; returns where reading
// stopped.
template <typename Operation>
long runOnBytes(const std::string& path, const Bytes& bytes, Operation operation) {
    writeWholeFile(path, bytes);
    std::FILE* f = openFile(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (!f)
        return -1;
    operation(f);
    const long position = std::ftell(f);
    std::fclose(f);
    return position;
}

// Runs a save operation into a new file and returns its bytes.
template <typename Operation> Bytes saveToBytes(const std::string& path, Operation operation) {
    std::FILE* f = openFile(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!f)
        return {};
    operation(f);
    std::fclose(f);
    return readWholeFile(path);
}

constexpr std::int32_t kRecorderId = ('Z' << 24) | ('R' << 16) | ('e' << 8) | 'c';

// A slot with a recorder fixture loaded. The test keeps its own handle on the library, so
// the control block stays reachable across the slot's loads and unloads.
class RecorderSlotTest : public ::testing::Test {
  protected:
    TestServices testServices;
    ScratchFolder folder;
    LibraryHandle library = nullptr;
    RecorderControl* control = nullptr;
    std::string fixturePath;

    void openFixture(const char* fixture) {
        fixturePath = pluginPath(fixture);
        library = testServices.set.libraries().load(fixturePath.c_str());
        ASSERT_NE(library, nullptr) << fixturePath;
        auto reset = reinterpret_cast<RecorderResetProc>(
            testServices.set.libraries().findExport(library, kRecorderResetExport));
        auto controlOf = reinterpret_cast<RecorderControlProc>(
            testServices.set.libraries().findExport(library, kRecorderControlExport));
        ASSERT_NE(reset, nullptr);
        ASSERT_NE(controlOf, nullptr);
        reset();
        control = controlOf();
    }
    // Loads the fixture into the slot with the configuration set so far.
    void loadInto(VstPlug& plug) {
        ASSERT_NE(plug.loadPlugin(fixturePath.c_str()), 0);
        ASSERT_NE(plug.effect.load(), nullptr);
        resetLog();
    }
    void TearDown() override {
        if (library)
            testServices.set.libraries().release(library);
    }
    void resetLog() {
        control->callCount = 0;
        control->eventCount = 0;
        control->overflowed = 0;
    }
    void setNames(std::initializer_list<const char*> names) {
        int i = 0;
        for (const char* n : names)
            std::snprintf(control->initialProgramNames[i++], kRecorderNameBytes, "%s", n);
    }
    std::vector<RecorderCall> calls() const {
        return std::vector<RecorderCall>(control->calls, control->calls + control->callCount);
    }
    // Calls that change the plug-in's state: parameters, names, chunks.
    int changingCalls() const {
        int n = 0;
        for (const RecorderCall& c : calls())
            n += c.kind == kRecordSetParameter ||
                 (c.kind == kRecordDispatcher &&
                  (c.opcode == effSetProgramName || c.opcode == effSetChunk));
        return n;
    }
    int dispatcherCalls(VstInt32 opcode) const {
        int n = 0;
        for (const RecorderCall& c : calls())
            n += c.kind == kRecordDispatcher && c.opcode == opcode;
        return n;
    }
    std::vector<RecordedBox> boxes() const { return testServices.boxes.boxes(); }
};
