// The ASIO driver interface as the rack uses it: types, records, callbacks and IASIO.
// Declared here from the published binary facts; IASIO methods are plain member functions.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#include <unknwn.h>
#define ASIO_STDCALL __stdcall
#else
// The native build has no COM: a minimal IUnknown with the same three slots.
using HRESULT = long;
using ULONG = unsigned long;
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    unsigned char Data4[8];
};
using IID = GUID;
using REFIID = const IID&;
struct IUnknown {
    // No virtual destructor is declared here: one would take table slots of its own and shift the
    // IASIO methods that follow. An object's life ends through Release, not delete.
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};
#define ASIO_STDCALL
#endif

using ASIOBool = long;
using ASIOError = long;
using ASIOSampleRate = double;
using ASIOSampleType = long;

constexpr ASIOBool ASIOTrue = 1;
constexpr ASIOBool ASIOFalse = 0;

// A 64-bit count in two 32-bit halves, high half first: hi = 1 and lo = 5 mean 4294967296 + 5 =
// 4294967301.
struct ASIOSamples {
    unsigned long hi;
    unsigned long lo;
};
struct ASIOTimeStamp {
    unsigned long hi;
    unsigned long lo;
};

// Two values mean success, and ASE_SUCCESS is not zero, so a plain nonzero test would take it for
// a failure. The failures are the negative values.
enum : ASIOError {
    ASE_OK = 0,
    ASE_SUCCESS = 0x3f4847a0,
    ASE_NotPresent = -1000,
    ASE_HWMalfunction = -999,
    ASE_InvalidParameter = -998,
    ASE_InvalidMode = -997,
    ASE_SPNotAdvancing = -996,
    ASE_NoClock = -995,
    ASE_NoMemory = -994,
};

// The driver reports these numbers in ASIOChannelInfo::type, so they are fixed. From Int16 to
// Int32...24, the little-endian code is the big-endian one plus 16: ASIOSTInt32MSB24 is 11,
// ASIOSTInt32LSB24 is 27.
enum : ASIOSampleType {
    ASIOSTInt16MSB = 0,
    ASIOSTInt24MSB = 1,
    ASIOSTInt32MSB = 2,
    ASIOSTFloat32MSB = 3,
    ASIOSTFloat64MSB = 4,
    ASIOSTInt32MSB16 = 8,
    ASIOSTInt32MSB18 = 9,
    ASIOSTInt32MSB20 = 10,
    ASIOSTInt32MSB24 = 11,
    ASIOSTInt16LSB = 16,
    ASIOSTInt24LSB = 17,
    ASIOSTInt32LSB = 18,
    ASIOSTFloat32LSB = 19,
    ASIOSTFloat64LSB = 20,
    ASIOSTInt32LSB16 = 24,
    ASIOSTInt32LSB18 = 25,
    ASIOSTInt32LSB20 = 26,
    ASIOSTInt32LSB24 = 27,
    ASIOSTDSDInt8LSB1 = 32,
    ASIOSTDSDInt8MSB1 = 33,
    ASIOSTDSDInt8NER8 = 40,
};

// Selectors the driver passes to asioMessage. With kAsioSelectorSupported, the selector being
// asked about arrives in `value`.
enum : long {
    kAsioSelectorSupported = 1,
    kAsioEngineVersion = 2,
    kAsioResetRequest = 3,
    kAsioBufferSizeChange = 4,
    kAsioResyncRequest = 5,
    kAsioLatenciesChanged = 6,
    kAsioSupportsTimeInfo = 7,
    kAsioSupportsTimeCode = 8,
};

struct ASIOClockSource {
    long index;
    long associatedChannel;
    long associatedGroup;
    ASIOBool isCurrentSource;
    char name[32];
};

// The caller sets channel and isInput before getChannelInfo; the driver fills in the rest.
struct ASIOChannelInfo {
    long channel;
    ASIOBool isInput;
    ASIOBool isActive;
    long channelGroup;
    ASIOSampleType type;
    char name[32];
};

// The caller sets isInput and channelNum; createBuffers stores the two halves of the double
// buffer, and doubleBufferIndex in the callbacks picks one.
struct ASIOBufferInfo {
    ASIOBool isInput;
    long channelNum;
    void* buffers[2];
};

// Passed through by the rack, never looked into.
struct ASIOTime;

// The driver calls through this table after createBuffers returns, so it must outlive the buffers.
struct ASIOCallbacks {
    void (*bufferSwitch)(long doubleBufferIndex, ASIOBool directProcess);
    void (*sampleRateDidChange)(ASIOSampleRate sRate);
    long (*asioMessage)(long selector, long value, void* message, double* opt);
    ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, long doubleBufferIndex,
                                      ASIOBool directProcess);
};

// The driver object. Its own methods follow IUnknown in this order and use the compiler's
// member-function convention: __thiscall on 32-bit Windows; 64-bit Windows has one calling
// convention for every function.
class IASIO : public IUnknown {
  public:
    // Returns an ASIOBool, not an ASIOError: success is ASIOTrue (1), while 0, which equals
    // ASE_OK, means failure.
    virtual ASIOBool init(void* sysHandle) = 0;
    // No size is passed, so the caller's buffer must already hold the longest name the driver may
    // write.
    virtual void getDriverName(char* name) = 0;
    virtual long getDriverVersion() = 0;
    virtual void getErrorMessage(char* string) = 0;
    // Valid only once createBuffers has succeeded; stop comes before disposeBuffers.
    virtual ASIOError start() = 0;
    virtual ASIOError stop() = 0;
    virtual ASIOError getChannels(long* numInputChannels, long* numOutputChannels) = 0;
    virtual ASIOError getLatencies(long* inputLatency, long* outputLatency) = 0;
    // A granularity of -1 means powers of two: 64 to 512 then allows 64, 128, 256 and 512.
    virtual ASIOError getBufferSize(long* minSize, long* maxSize, long* preferredSize,
                                    long* granularity) = 0;
    virtual ASIOError canSampleRate(ASIOSampleRate sampleRate) = 0;
    virtual ASIOError getSampleRate(ASIOSampleRate* sampleRate) = 0;
    virtual ASIOError setSampleRate(ASIOSampleRate sampleRate) = 0;
    // numSources goes in as the capacity of `clocks` and comes back as the number filled in.
    virtual ASIOError getClockSources(ASIOClockSource* clocks, long* numSources) = 0;
    virtual ASIOError setClockSource(long reference) = 0;
    virtual ASIOError getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) = 0;
    virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
    virtual ASIOError createBuffers(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                                    ASIOCallbacks* callbacks) = 0;
    virtual ASIOError disposeBuffers() = 0;
    virtual ASIOError controlPanel() = 0;
    virtual ASIOError future(long selector, void* opt) = 0;
    virtual ASIOError outputReady() = 0;
};

#if defined(_WIN32) && !defined(_WIN64)
// Four 4-byte fields and 32 characters: 16 + 32 = 48.
static_assert(sizeof(ASIOClockSource) == 48, "ASIOClockSource layout");
static_assert(sizeof(ASIOChannelInfo) == 52, "ASIOChannelInfo layout");
static_assert(sizeof(ASIOBufferInfo) == 16, "ASIOBufferInfo layout");
static_assert(sizeof(ASIOCallbacks) == 16, "ASIOCallbacks layout");
#elif defined(_WIN64)
// long stays 4 bytes on 64-bit Windows: only the pointers grow.
static_assert(sizeof(ASIOClockSource) == 48, "ASIOClockSource layout");
static_assert(sizeof(ASIOChannelInfo) == 52, "ASIOChannelInfo layout");
// Two 4-byte fields fill the first 8 bytes, so the 8-byte pointers follow without padding: 8 + 2 *
// 8 = 24.
static_assert(sizeof(ASIOBufferInfo) == 24, "ASIOBufferInfo layout");
static_assert(offsetof(ASIOBufferInfo, buffers) == 8, "ASIOBufferInfo layout");
static_assert(sizeof(ASIOCallbacks) == 32, "ASIOCallbacks layout");
#endif
