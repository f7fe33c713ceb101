// The virtual ASIO driver under Wine, driven directly through IASIO: configuration from the
// registry, failure switches, the clock thread's period and halves, inputs in the driver's own
// format (sine and WAV file), outputs recorded into the WAV file, the sample-rate report and
// the run limit.
#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asio/VirtualDriverSupport.h"
#include "audio/asio.h"
#include "drivers/virtual/WavFile.h"
#include "platform/win32/Win32Services.h"
#include "support/Utf8Calls.h"

namespace {

// Cap on the logged callbacks: past it bufferSwitch still counts but stores no half or time. The
// clock test asserts it stays below this; 64 frames at 44100 Hz for one second give about 689
// blocks.
constexpr int kMaxCallbacks = 2048;
constexpr int kCaptureBlocks = 4;
// Room for one channel's block in the capture, 65536 bytes. The copy in bufferSwitch does not
// check it, so blockFrames * sampleBytes must stay within it; the largest capture here is 256
// frames of 2 bytes.
constexpr int kMaxBlockBytes = 8 * 1024 * 8;
constexpr double kPi = 3.14159265358979323846;

// What the host side of these tests sees: written by the driver's clock thread in the
// callbacks, read by the test thread once the driver has stopped.
struct HostLog {
    std::atomic<int> calls{0};
    long halves[kMaxCallbacks];
    std::int64_t ticks[kMaxCallbacks];
    std::atomic<int> rateReports{0};
    int clockPriority = THREAD_PRIORITY_ERROR_RETURN;
    DWORD clockThread = 0;
    double reportedRate = 0.0;
    ASIOBufferInfo* infos = nullptr;
    long channelCount = 0;
    long blockFrames = 0;
    int captureChannels = 0; // input entries copied for the first kCaptureBlocks blocks
    int sampleBytes = 0;
    unsigned char captured[kCaptureBlocks][2][kMaxBlockBytes];
    bool writeOutputPattern = false; // Int16LSB pattern into every output entry
    // asioMessage: the selectors this host says it supports (bit n for selector n), and every
    // call, written by the driver's thread and read once it has stopped.
    unsigned supported = 0;
    std::atomic<int> messageCount{0};
    long messages[64][2]; // selector, value
    DWORD messageThread = 0;
};
// The ASIO callbacks carry no user pointer, so they reach the log of the current test through this
// global. They do not test it for null: it must be set before start and cleared only after stop.
HostLog* host = nullptr;

// Raw performance-counter ticks; the clock test turns them into milliseconds with the counter's
// frequency.
std::int64_t now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

// Gives the channels ranges that do not overlap, so a swapped channel shows: channel 0 runs from
// -1000 to 999, channel 1 from 2000 to 3999. It repeats after 2000 frames. Channels up to 10 fit
// in 16 bits; channel 11 would reach 33999.
std::int16_t outputPattern(long channel, long frame) {
    return static_cast<std::int16_t>(channel * 3000 + frame % 2000 - 1000);
}

void bufferSwitch(long half, ASIOBool) {
    const int k = host->calls.load();
    if (k == 0) {
        host->clockPriority = GetThreadPriority(GetCurrentThread());
        host->clockThread = GetCurrentThreadId();
    }
    if (k < kMaxCallbacks) {
        host->halves[k] = half;
        host->ticks[k] = now();
    }
    if (k < kCaptureBlocks)
        for (int c = 0; c < host->captureChannels; ++c)
            std::memcpy(host->captured[k][c], host->infos[c].buffers[half],
                        static_cast<size_t>(host->blockFrames * host->sampleBytes));
    if (host->writeOutputPattern)
        for (long i = 0; i < host->channelCount; ++i) {
            const ASIOBufferInfo& b = host->infos[i];
            if (b.isInput)
                continue;
            std::int16_t* out = static_cast<std::int16_t*>(b.buffers[half]);
            for (long n = 0; n < host->blockFrames; ++n)
                out[n] = outputPattern(b.channelNum, k * host->blockFrames + n);
        }
    host->calls.store(k + 1);
}
void sampleRateDidChange(ASIOSampleRate rate) {
    host->reportedRate = rate;
    host->rateReports.fetch_add(1);
}
long asioMessage(long selector, long value, void*, double*) {
    const int k = host->messageCount.load();
    if (k < 64) {
        host->messages[k][0] = selector;
        host->messages[k][1] = value;
        host->messageThread = GetCurrentThreadId();
        host->messageCount.store(k + 1);
    }
    if (selector == kAsioSelectorSupported)
        return value >= 0 && value < 32 && (host->supported >> value) & 1u ? 1 : 0;
    return 1;
}
ASIOTime* bufferSwitchTimeInfo(ASIOTime*, long half, ASIOBool direct) {
    bufferSwitch(half, direct);
    return nullptr;
}
ASIOCallbacks callbacks = {bufferSwitch, sampleRateDidChange, asioMessage, bufferSwitchTimeInfo};

// Runs one driver object at a time. A test sets the configuration first, then calls openDriver,
// createBuffers and runFor in that order; values set after openDriver come too late for that
// object. TearDown closes the driver even when an assertion has ended the test early.
class VirtualDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, which would otherwise use a driver
        // that is not registered and a log that does not exist.
        ASSERT_TRUE(loaded.loaded());
        ASSERT_EQ(loaded.registerServer(), S_OK);
        // A new log for each test starts the counts at zero. The captured blocks alone take 4 x 2
        // x 65536 bytes, 512 KB, so it lives on the heap.
        log = std::make_unique<HostLog>();
        host = log.get();
    }
    void TearDown() override {
        // The driver has to be stopped before the global is cleared, or a late callback would go
        // through a null pointer.
        closeDriver();
        host = nullptr;
    }
    // Opens a fresh driver object, which reads the configuration as it stands now.
    IASIO* openDriver() {
        // Lets go of the previous driver object before its master is replaced. Tests that loop
        // over configurations rely on this and call openDriver again without closing.
        closeDriver();
        master = std::make_unique<AsioMaster>(win32FaultGuard());
        index = findDriver(*master, "Zarn Virtual ASIO");
        // A driver that is not in the list gives a null result instead of a failure here, so
        // callers assert on the returned pointer before using it.
        asio = index >= 0 ? master->open(index) : nullptr;
        if (asio != nullptr)
            asio->init(nullptr);
        return asio;
    }
    // Ends the session from the inside out: callbacks stop, buffers go, the driver is closed, and
    // only then the master that opened it is destroyed. The results of stop and disposeBuffers are
    // ignored, since a test may have done either already. With no driver open it only resets, so
    // it can be called twice.
    void closeDriver() {
        if (asio != nullptr) {
            asio->stop();
            asio->disposeBuffers();
            master->close(index);
        }
        asio = nullptr;
        master.reset();
    }
    // Buffers for the first `inputs` inputs and `outputs` outputs.
    ASIOError createBuffers(long inputs, long outputs, long frames) {
        // Inputs go in front of outputs, so entries 0 to inputs - 1 are what captureChannels
        // counts. The old entries are dropped even if the driver then refuses the new ones, so
        // this must not be called while the driver runs.
        infos.clear();
        for (long i = 0; i < inputs; ++i)
            infos.push_back({ASIOTrue, i, {nullptr, nullptr}});
        for (long i = 0; i < outputs; ++i)
            infos.push_back({ASIOFalse, i, {nullptr, nullptr}});
        // Taken after the last push_back, because growing the vector may move its entries. The log
        // is complete before the driver gets the callbacks.
        host->infos = infos.data();
        host->channelCount = static_cast<long>(infos.size());
        host->blockFrames = frames;
        return asio->createBuffers(infos.data(), host->channelCount, frames, &callbacks);
    }
    // Returns with the driver stopped, so the log may be read freely afterwards. A failed
    // assertion leaves only this helper; the calling test continues with its next statement.
    void runFor(DWORD ms) {
        ASSERT_EQ(asio->start(), ASE_OK);
        Sleep(ms);
        ASSERT_EQ(asio->stop(), ASE_OK);
    }

    // Declared first and so destroyed last: the DLL stays loaded while the other members go.
    LoadedVirtualDriver loaded;
    // Being a member, it names the key in the environment before SetUp or a test can open the
    // driver, and it empties the key for each test.
    ScopedDriverConfig config{"driver"};
    std::unique_ptr<HostLog> log;
    std::unique_ptr<AsioMaster> master;
    int index = -1;
    IASIO* asio = nullptr;
    std::vector<ASIOBufferInfo> infos;
};

TEST_F(VirtualDriverTest, ReportsChannelsFormatsRateAndBufferSizesFromItsConfiguration) {
    struct Case {
        long inputs, outputs, inputType, outputType;
        DWORD rate;
        long minimum, preferred;
        bool defaults;
    };
    const Case cases[] = {
        {8, 8, ASIOSTInt32LSB, ASIOSTInt32LSB, 44100, 256, 512, true},
        {8, 2, ASIOSTInt16LSB, ASIOSTFloat32LSB, 48000, 64, 64, false},
        {3, 1, ASIOSTInt24LSB, ASIOSTInt32LSB24, 0, 128, 1024, false},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message: 8 inputs and 2 outputs show as 802.
        SCOPED_TRACE(c.inputs * 100 + c.outputs);
        // Removes the previous case's values, which would otherwise carry over; the case marked as
        // defaults depends on an empty key.
        config.clear();
        if (!c.defaults) {
            config.set("InputChannels", static_cast<DWORD>(c.inputs));
            config.set("OutputChannels", static_cast<DWORD>(c.outputs));
            config.set("InputSampleType", static_cast<DWORD>(c.inputType));
            config.set("OutputSampleType", std::to_string(c.outputType)); // numbers as text too
            config.set("SampleRate", c.rate);
            config.set("MinBufferSize", static_cast<DWORD>(c.minimum));
            config.set("PreferredBufferSize", static_cast<DWORD>(c.preferred));
        }
        ASSERT_NE(openDriver(), nullptr);
        // Starting at -1, these cannot match an expected count if the driver leaves them
        // untouched.
        long inputs = -1, outputs = -1;
        EXPECT_EQ(asio->getChannels(&inputs, &outputs), ASE_OK);
        EXPECT_EQ(inputs, c.inputs);
        EXPECT_EQ(outputs, c.outputs);
        long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
        EXPECT_EQ(asio->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(preferred, c.preferred);
        EXPECT_GE(maximum, preferred);
        // One case expects a rate of 0, so the variable starts at -1: a driver that wrote nothing
        // would fail that case too.
        ASIOSampleRate rate = -1;
        asio->getSampleRate(&rate);
        EXPECT_EQ(rate, static_cast<double>(c.rate));

        ASIOChannelInfo info = {};
        info.channel = 0;
        info.isInput = ASIOTrue;
        EXPECT_EQ(asio->getChannelInfo(&info), ASE_OK);
        EXPECT_EQ(info.type, c.inputType);
        EXPECT_STREQ(info.name, "Virtual In 1");
        // Channel numbers count from 0 but the names count from 1, so the last of 8 outputs is
        // number 7 and is called Virtual Out 8.
        info.channel = c.outputs - 1;
        info.isInput = ASIOFalse;
        EXPECT_EQ(asio->getChannelInfo(&info), ASE_OK);
        EXPECT_EQ(info.type, c.outputType);
        EXPECT_EQ(std::string(info.name), "Virtual Out " + std::to_string(c.outputs));
        // The first number past the end, where an off-by-one in the range check would show.
        info.channel = c.outputs;
        EXPECT_NE(asio->getChannelInfo(&info), ASE_OK) << "no such channel";
    }
}

// Turns on one switch at a time and runs all four operations, so it checks both that the named one
// fails and that the other ones are not affected.
TEST_F(VirtualDriverTest, FailureSwitchesMakeTheirOperationFail) {
    const char* switches[] = {"FailGetChannels", "FailGetBufferSize", "FailCreateBuffers",
                              "FailStart"};
    for (const char* s : switches) {
        SCOPED_TRACE(s);
        config.clear();
        config.set(s, 1u);
        ASSERT_NE(openDriver(), nullptr);
        long a = 0, b = 0, c = 0, d = 0;
        const bool channels = asio->getChannels(&a, &b) == ASE_OK;
        const bool sizes = asio->getBufferSize(&a, &b, &c, &d) == ASE_OK;
        const bool buffers = createBuffers(2, 2, 256) == ASE_OK;
        // Start is tried only when there are buffers. With FailCreateBuffers it stays false
        // without a call, which is why its check below is conditional.
        const bool started = buffers && asio->start() == ASE_OK;
        EXPECT_EQ(channels, std::string(s) != "FailGetChannels");
        EXPECT_EQ(sizes, std::string(s) != "FailGetBufferSize");
        EXPECT_EQ(buffers, std::string(s) != "FailCreateBuffers");
        if (buffers) {
            EXPECT_EQ(started, std::string(s) != "FailStart");
        }
        char text[124] = {};
        // Read after all the operations: for FailGetChannels the later calls succeed, and their
        // success must not wipe the text that names the switch. A driver started here is stopped
        // by the next openDriver or by TearDown.
        asio->getErrorMessage(text);
        EXPECT_NE(std::string(text).find(s), std::string::npos) << text;
    }
}

struct ClockCase {
    long frames;
    DWORD rate;
};

// The clock's schedule as its callbacks show it. Block k is due at origin + k periods and
// never comes early, so time(k) - k periods is the origin plus that block's lateness. A busy
// machine makes most blocks late by a few milliseconds, but some block of every tenth of a
// second is close to its time: the lowest value of each such window follows the origin. The
// origin moves only where the driver gave up a stall of more than eight periods; any other
// change of the lowest value from the first half of the run to the second is drift.
struct Schedule {
    double drift = 0;      // ms, the second half's origin less the first half's
    int resyncs = 0;       // stalls given up
    double resyncMs = 0;   // ms given up in them
    double medianLate = 0; // ms a block came after the origin of its window: the median
};

// Takes block times in ms and works on whole windows. It needs at least two of them: one for the
// first floor and one more so that each half of the run has an origin.
Schedule readSchedule(const std::vector<double>& times, double period) {
    const size_t n = times.size();
    // Blocks in about a tenth of a second, but at least eight: 69 for a period of 1.451 ms, 10 for
    // 10 ms. Blocks after the last whole window are left out; 689 blocks in windows of 69 give
    // nine windows and drop 68.
    const size_t window = std::max<size_t>(8, static_cast<size_t>(std::ceil(100.0 / period)));
    std::vector<double> floors, late;
    for (size_t from = 0; from + window <= n; from += window) {
        double lowest = 1e300;
        for (size_t k = from; k < from + window; ++k)
            lowest = std::min(lowest, times[k] - static_cast<double>(k) * period);
        for (size_t k = from; k < from + window; ++k)
            late.push_back(times[k] - static_cast<double>(k) * period - lowest);
        floors.push_back(lowest);
    }
    Schedule s;
    double given = 0;
    std::vector<double> origins = {floors[0]};
    for (size_t j = 1; j < floors.size(); ++j) {
        const double rise = floors[j] - floors[j - 1];
        // The limit lies below the driver's eight periods, so a given-up stall is still found when
        // the window before it had a slightly raised floor. With a period of 10 ms and floors 0,
        // 1, 91 the rise of 90 counts as one stall, and the origins become 0, 1, 1.
        if (rise > 6.0 * period) {
            ++s.resyncs;
            given += rise;
        }
        // Takes off the sum so far, not just the last rise, since a stall shifts the floors of all
        // later windows too.
        origins.push_back(floors[j] - given);
    }
    s.resyncMs = given;
    const size_t half = origins.size() / 2;
    // With an odd number of windows the middle one belongs to neither half: of nine, the first
    // four are compared with the last four.
    const auto middle = origins.begin() + static_cast<std::ptrdiff_t>(origins.size() - half);
    s.drift =
        *std::min_element(middle, origins.end()) -
        *std::min_element(origins.begin(), origins.begin() + static_cast<std::ptrdiff_t>(half));
    std::sort(late.begin(), late.end());
    // With an even number of entries this is the upper of the two middle ones.
    s.medianLate = late[late.size() / 2];
    return s;
}

class VirtualDriverClockTest : public VirtualDriverTest,
                               public ::testing::WithParamInterface<ClockCase> {};

TEST_P(VirtualDriverClockTest, CallsBufferSwitchOncePerBlockWithAlternatingHalves) {
    const ClockCase c = GetParam();
    config.set("OutputWavPath", std::string());
    config.set("SampleRate", c.rate);
    config.set("MinBufferSize", static_cast<DWORD>(c.frames));
    ASSERT_NE(openDriver(), nullptr);
    ASSERT_EQ(createBuffers(8, 8, c.frames), ASE_OK);
    // A second, and at least 200 blocks: enough for the lowest values to find the origin.
    const double period = static_cast<double>(c.frames) * 1000.0 / c.rate;
    // Taken before start, as the other reading is taken after stop, so the measured time covers
    // the whole run and the upper bound on the blocks cannot come out too low.
    const std::int64_t started = now();
    runFor(static_cast<DWORD>(std::max(1000.0, 200.0 * period)));
    const std::int64_t stopped = now();
    const int calls = host->calls.load();
    // Leaves a stray callback time to show up: 50 ms is five periods even for the slowest case, 10
    // ms.
    Sleep(50);
    EXPECT_EQ(host->calls.load(), calls) << "no callback after stop returned";
    EXPECT_EQ(host->clockPriority, THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_NE(host->clockThread, GetCurrentThreadId()) << "the driver's own thread calls back";

    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    const double ms = 1000.0 / static_cast<double>(f.QuadPart);
    const double ran = static_cast<double>(stopped - started) * ms;
    // These bounds come before the loops below: the logged arrays hold only kMaxCallbacks entries,
    // and ticks[calls - 1] needs at least one call.
    ASSERT_GT(calls, 10);
    ASSERT_LT(calls, kMaxCallbacks);
    for (int k = 0; k < calls; ++k)
        ASSERT_EQ(host->halves[k], k % 2) << "block " << k;
    // No block comes before its time, so there are never more than the time allows; and the
    // clock runs until it is stopped.
    EXPECT_LE(calls, ran / period + 1.0);
    // The bound above adds one for the block due at time 0: 1000 ms at a period of 10 ms allows
    // blocks 0 to 100, which is 101. This one catches a clock that went quiet early, with 250 ms
    // of allowance for a delayed last block.
    EXPECT_GT(static_cast<double>(host->ticks[calls - 1] - started) * ms, ran - 250.0);

    std::vector<double> times(static_cast<size_t>(calls));
    for (int k = 0; k < calls; ++k)
        times[static_cast<size_t>(k)] = static_cast<double>(host->ticks[k] - host->ticks[0]) * ms;
    const Schedule s = readSchedule(times, period);
    // A busy machine (tests side by side, a CI host with two cores) delays blocks and may
    // make the driver give up a long stall, but the schedule itself must not drift: a period
    // off by one percent, or lateness carried into the blocks after it, adds up to more than
    // this over half the run.
    EXPECT_LT(std::fabs(s.drift), 3.0);
    std::printf("clock %ld frames at %lu Hz: %d blocks in %.1f ms, period %.3f ms, drift %.3f ms, "
                "median lateness %.3f ms, %d stalls given up (%.1f ms)\n",
                c.frames, static_cast<unsigned long>(c.rate), calls, ran, period, s.drift,
                s.medianLate, s.resyncs, s.resyncMs);
}

INSTANTIATE_TEST_SUITE_P(Blocks, VirtualDriverClockTest,
                         ::testing::Values(ClockCase{64, 44100}, ClockCase{256, 44100},
                                           ClockCase{480, 48000}));

// The byte count must belong to the type, because it is both the size of the copy in the callback
// and the step between samples when reading it back.
struct InputCase {
    ASIOSampleType type;
    int bytes;
};

class VirtualDriverInputTest : public VirtualDriverTest,
                               public ::testing::WithParamInterface<InputCase> {};

// The full-scale factor follows the value's bits, not its container: ASIOSTInt32LSB24 takes four
// bytes but is scaled as 24 bits. A value of 0.5 becomes 16384, 4194304 or 1073741824. Nothing is
// clamped; the 64-bit result has room for 1.0 at the largest scale.
std::int64_t expectedInteger(ASIOSampleType type, double value) {
    double scale = 0;
    switch (type) {
    case ASIOSTInt16LSB:
    case ASIOSTInt16MSB:
        scale = 32768.0;
        break;
    case ASIOSTInt24LSB:
    case ASIOSTInt32LSB24:
        scale = 8388608.0;
        break;
    default:
        scale = 2147483648.0;
        break;
    }
    return static_cast<std::int64_t>(std::nearbyint(value * scale));
}

// Returns integer samples as their raw value, not scaled to 1.0, so they compare directly with
// expectedInteger; float samples come back as they are.
double readSample(const unsigned char* p, ASIOSampleType type) {
    switch (type) {
    case ASIOSTInt16LSB:
        // The cast to 16 bits brings in the sign: bytes 00 C0 make 49152, which becomes -16384.
        return static_cast<std::int16_t>(p[0] | p[1] << 8);
    case ASIOSTInt16MSB:
        return static_cast<std::int16_t>(p[1] | p[0] << 8);
    case ASIOSTInt24LSB:
        // Puts the three bytes at the top of a 32-bit word so that the shift back down copies the
        // sign bit: FF FF FF becomes FFFFFF00 and then -1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                         static_cast<std::uint32_t>(p[1]) << 16 |
                                         static_cast<std::uint32_t>(p[2]) << 24) >>
               8;
    case ASIOSTFloat32LSB: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    // Covers both 32-bit integer types. For ASIOSTInt32LSB24 this expects the sign to be extended
    // through the top byte.
    default: {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

TEST_P(VirtualDriverInputTest, InputsCarryTheConfiguredSineInTheDriversOwnFormat) {
    const InputCase c = GetParam();
    config.set("InputChannels", 2u);
    config.set("OutputChannels", 2u);
    config.set("InputSampleType", static_cast<DWORD>(c.type));
    config.set("SineFrequencies", std::string("1000, 2500"));
    config.set("SineLevel", std::string("0.5"));
    config.set("MinBufferSize", 64u);
    config.set("OutputWavPath", std::string());
    ASSERT_NE(openDriver(), nullptr);
    // Set before start, because the blocks to be captured are the first ones the driver delivers.
    host->captureChannels = 2;
    host->sampleBytes = c.bytes;
    ASSERT_EQ(createBuffers(2, 2, 64), ASE_OK);
    runFor(100);
    ASSERT_GE(host->calls.load(), kCaptureBlocks);

    const double frequencies[2] = {1000.0, 2500.0};
    for (int channel = 0; channel < 2; ++channel)
        for (int k = 0; k < kCaptureBlocks; ++k)
            for (int n = 0; n < 64; ++n) {
                // The phase counts frames from the start of the run, not of the block, so a sine
                // restarted at a block boundary fails from block 1 on. The rate is the driver's
                // default of 44100 Hz.
                const double value =
                    0.5 * std::sin(2 * kPi * frequencies[channel] * (k * 64 + n) / 44100.0);
                const double got = readSample(&host->captured[k][channel][n * c.bytes], c.type);
                // Integers may be off by one step of their own format. For ASIOSTInt32LSB that is
                // one part in 2^31, finer than a calculation in single precision can hold.
                if (c.type == ASIOSTFloat32LSB)
                    ASSERT_NEAR(got, value, 1e-6) << channel << " " << k << " " << n;
                else
                    ASSERT_NEAR(got, static_cast<double>(expectedInteger(c.type, value)), 1.0)
                        << channel << " " << k << " " << n;
            }
}

INSTANTIATE_TEST_SUITE_P(
    Types, VirtualDriverInputTest,
    ::testing::Values(InputCase{ASIOSTInt16LSB, 2}, InputCase{ASIOSTInt16MSB, 2},
                      InputCase{ASIOSTInt24LSB, 3}, InputCase{ASIOSTInt32LSB, 4},
                      InputCase{ASIOSTInt32LSB24, 4}, InputCase{ASIOSTFloat32LSB, 4}));

TEST_F(VirtualDriverTest, InputsPlayAWavFileInALoop) {
    const std::string path = tempFile("input.wav");
    {
        zva::WavWriter writer;
        ASSERT_TRUE(writer.open(path, 2, 44100, zva::WavSampleFormat::Pcm16));
        std::vector<unsigned char> frames;
        for (int n = 0; n < 100; ++n)
            for (int c = 0; c < 2; ++c) {
                const std::int16_t v = static_cast<std::int16_t>((c == 0 ? 1 : -1) * n * 100);
                frames.push_back(static_cast<unsigned char>(v & 0xFF));
                frames.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
            }
        writer.write(frames.data(), frames.size());
    }
    config.set("InputChannels", 4u);
    config.set("InputSampleType", static_cast<DWORD>(ASIOSTInt16LSB));
    config.set("InputSource", std::string("wav"));
    config.set("InputWavPath", path);
    config.set("MinBufferSize", 64u);
    config.set("OutputWavPath", std::string());
    ASSERT_NE(openDriver(), nullptr);
    host->captureChannels = 2;
    host->sampleBytes = 2;
    // Input 2 takes the file's channel 0 again (2 modulo 2), input 1 its channel 1.
    infos.clear();
    infos.push_back({ASIOTrue, 2, {nullptr, nullptr}});
    infos.push_back({ASIOTrue, 1, {nullptr, nullptr}});
    host->infos = infos.data();
    host->channelCount = 2;
    host->blockFrames = 64;
    ASSERT_EQ(asio->createBuffers(infos.data(), 2, 64, &callbacks), ASE_OK);
    runFor(100);
    ASSERT_GE(host->calls.load(), kCaptureBlocks);
    for (int k = 0; k < kCaptureBlocks; ++k)
        for (int n = 0; n < 64; ++n) {
            const int frame = (k * 64 + n) % 100;
            EXPECT_EQ(readSample(&host->captured[k][0][n * 2], ASIOSTInt16LSB), frame * 100);
            EXPECT_EQ(readSample(&host->captured[k][1][n * 2], ASIOSTInt16LSB), -frame * 100);
        }
    deleteFileUtf8(path.c_str());
}

// The tag is the WAV format code: 1 for integer PCM, 3 for IEEE float.
struct RecordCase {
    const char* format;
    int tag;
    int bits;
};

class VirtualDriverRecordTest : public VirtualDriverTest,
                                public ::testing::WithParamInterface<RecordCase> {};

TEST_P(VirtualDriverRecordTest, OutputsAreRecordedIntoTheWavFile) {
    const RecordCase c = GetParam();
    const std::string path = tempFile(std::string("out-") + c.format + ".wav");
    config.set("InputChannels", 2u);
    config.set("OutputChannels", 4u);
    config.set("OutputSampleType", static_cast<DWORD>(ASIOSTInt16LSB));
    config.set("SampleRate", 48000u);
    config.set("MinBufferSize", 128u);
    config.set("OutputWavPath", path);
    config.set("OutputWavFormat", std::string(c.format));
    ASSERT_NE(openDriver(), nullptr);
    host->writeOutputPattern = true;
    // Outputs 0 and 1 only: outputs 2 and 3 have no buffer and are recorded as silence.
    ASSERT_EQ(createBuffers(2, 2, 128), ASE_OK);
    runFor(300);
    const int calls = host->calls.load();

    zva::WavData wav;
    std::string error;
    ASSERT_TRUE(zva::readWav(path, wav, error)) << error;
    EXPECT_EQ(wav.channels, 4);
    EXPECT_EQ(wav.sampleRate, 48000.0);
    EXPECT_EQ(wav.formatTag, c.tag);
    EXPECT_EQ(wav.bitsPerSample, c.bits);
    ASSERT_EQ(wav.frames(), calls * 128L) << "every block recorded, none twice";
    for (long f = 0; f < wav.frames(); ++f) {
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_FLOAT_EQ(wav.at(f, ch), outputPattern(ch, f) / 32768.0f) << f << " " << ch;
        ASSERT_EQ(wav.at(f, 2), 0.0f);
        ASSERT_EQ(wav.at(f, 3), 0.0f);
    }
    deleteFileUtf8(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Formats, VirtualDriverRecordTest,
                         ::testing::Values(RecordCase{"pcm16", 1, 16}, RecordCase{"pcm24", 1, 24},
                                           RecordCase{"pcm32", 1, 32},
                                           RecordCase{"float32", 3, 32}));

TEST_F(VirtualDriverTest, RecordingKeepsOnlyTheFirstMaxRecordSeconds) {
    const std::string path = tempFile("capped.wav");
    config.set("OutputChannels", 2u);
    config.set("OutputSampleType", static_cast<DWORD>(ASIOSTInt16LSB));
    config.set("MinBufferSize", 441u);
    config.set("OutputWavPath", path);
    config.set("MaxRecordSeconds", std::string("0.1"));
    ASSERT_NE(openDriver(), nullptr);
    host->writeOutputPattern = true;
    ASSERT_EQ(createBuffers(0, 2, 441), ASE_OK);
    runFor(300);
    EXPECT_GT(host->calls.load(), 20) << "the clock runs on past the recording";
    zva::WavData wav;
    std::string error;
    ASSERT_TRUE(zva::readWav(path, wav, error)) << error;
    ASSERT_EQ(wav.frames(), 4410L) << "0.1 s at 44100 Hz";
    for (long f = 0; f < wav.frames(); ++f)
        ASSERT_FLOAT_EQ(wav.at(f, 1), outputPattern(1, f) / 32768.0f) << f;
    deleteFileUtf8(path.c_str());
}

// A session that ends abnormally (the process gone before stop) still leaves a file players
// open: while the driver runs, the header follows the data about once a second.
TEST_F(VirtualDriverTest, RecordingIsReadableWhileItRuns) {
    const std::string path = tempFile("running.wav");
    config.set("OutputChannels", 2u);
    config.set("OutputSampleType", static_cast<DWORD>(ASIOSTInt16LSB));
    config.set("MinBufferSize", 441u);
    config.set("OutputWavPath", path);
    ASSERT_NE(openDriver(), nullptr);
    host->writeOutputPattern = true;
    ASSERT_EQ(createBuffers(0, 2, 441), ASE_OK);
    ASSERT_EQ(asio->start(), ASE_OK);
    zva::WavData wav;
    std::string error;
    // The first update comes after about a second; a loaded machine may take longer.
    for (int tries = 0; tries < 100 && wav.frames() < 441; ++tries) {
        Sleep(100);
        ASSERT_TRUE(zva::readWav(path, wav, error)) << error;
    }
    ASSERT_EQ(asio->stop(), ASE_OK);
    ASSERT_GE(wav.frames(), 441L);
    for (long f = 0; f < wav.frames(); ++f)
        ASSERT_FLOAT_EQ(wav.at(f, 1), outputPattern(1, f) / 32768.0f) << f;
    deleteFileUtf8(path.c_str());
}

TEST_F(VirtualDriverTest, AnUnreadableInputFileGivesSilenceAndSaysWhy) {
    config.set("InputChannels", 2u);
    config.set("InputSampleType", static_cast<DWORD>(ASIOSTInt16LSB));
    config.set("InputSource", std::string("wav"));
    config.set("InputWavPath", tempFile("no-such-input.wav"));
    config.set("OutputWavPath", std::string());
    ASSERT_NE(openDriver(), nullptr);
    host->captureChannels = 2;
    host->sampleBytes = 2;
    ASSERT_EQ(createBuffers(2, 2, 256), ASE_OK);
    // Creating the buffers succeeded, so the reason has to be there without a failed call before
    // it.
    char text[124] = {};
    asio->getErrorMessage(text);
    EXPECT_NE(std::string(text).find("input WAV"), std::string::npos) << text;
    runFor(100);
    ASSERT_GE(host->calls.load(), kCaptureBlocks);
    for (int k = 0; k < kCaptureBlocks; ++k)
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 256; ++n)
                ASSERT_EQ(readSample(&host->captured[k][c][n * 2], ASIOSTInt16LSB), 0.0);
}

TEST_F(VirtualDriverTest, ReportsASampleRateChangeOnceAfterStart) {
    config.set("ReportSampleRate", 48000u);
    config.set("ReportDelayMs", 20u);
    config.set("OutputWavPath", std::string());
    ASSERT_NE(openDriver(), nullptr);
    ASSERT_EQ(createBuffers(2, 2, 256), ASE_OK);
    EXPECT_EQ(host->rateReports.load(), 0);
    runFor(200);
    // The run lasts ten times the delay, so a driver that repeated its report would be counted
    // more than once.
    EXPECT_EQ(host->rateReports.load(), 1);
    EXPECT_EQ(host->reportedRate, 48000.0);
}

TEST_F(VirtualDriverTest, StopsCallingBackAfterTheRunLimitAndRunsWithoutARate) {
    config.set("MaxRunSeconds", std::string("0.1"));
    config.set("SampleRate", 0u);
    config.set("OutputWavPath", std::string());
    ASSERT_NE(openDriver(), nullptr);
    ASSERT_EQ(createBuffers(2, 2, 441), ASE_OK);
    // Three times the limit, so blocks past the tenth would have time to arrive.
    runFor(300);
    // 0.1 s at the stand-in clock of 44100 Hz is ten blocks of 441 frames.
    EXPECT_EQ(host->calls.load(), 10);
}

// Resident memory of this process, in bytes.
std::uint64_t residentBytes() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.WorkingSetSize;
}

TEST_F(VirtualDriverTest, DisposeBuffersGivesTheirMemoryBack) {
    // 16 channels of 2 x 2^18 Int32 frames are 32 MB of half-buffers, plus the driver's own
    // block per channel: large enough to stand out from the rest of the process.
    const long frames = 1L << 18;
    config.set("OutputWavPath", std::string());
    // Raises the offered maximum to the size used below, which createBuffers would refuse
    // otherwise.
    config.set("MaxBufferSize", static_cast<DWORD>(frames));
    ASSERT_NE(openDriver(), nullptr);
    const std::uint64_t before = residentBytes();
    ASSERT_EQ(createBuffers(8, 8, frames), ASE_OK);
    const std::uint64_t created = residentBytes();
    ASSERT_GT(created, before + (32u << 20)) << "the half-buffers are in memory";
    ASSERT_EQ(asio->disposeBuffers(), ASE_OK);
    const std::uint64_t disposed = residentBytes();
    // Allows 8 MB of other growth in the process, a quarter of the half-buffers, so keeping them
    // would clearly fail.
    EXPECT_LT(disposed, before + (8u << 20))
        << "before " << (before >> 20) << " MB, created " << (created >> 20) << " MB, disposed "
        << (disposed >> 20) << " MB";
    // The object stays usable: buffers can be created again.
    EXPECT_EQ(createBuffers(2, 2, 256), ASE_OK);
}

TEST_F(VirtualDriverTest, RefusesBufferSizesItDoesNotOffer) {
    config.set("OutputWavPath", std::string());
    // Offers sizes up to 2^30 frames, so the request for 2^29 gets past the range check and has to
    // be caught by the size calculation. Its 16 channels x 2 halves x 4 bytes x 2^29 would be 0 in
    // 32 bits.
    config.set("MaxBufferSize", 0x40000000u);
    ASSERT_NE(openDriver(), nullptr);
    EXPECT_EQ(createBuffers(8, 8, 255), ASE_InvalidMode) << "below the minimum of 256";
    EXPECT_EQ(createBuffers(8, 8, 0x40000001), ASE_InvalidMode) << "above the maximum";
    // Offered, but 2^36 bytes of half-buffers: refused, not wrapped into a small block.
    EXPECT_EQ(createBuffers(8, 8, 0x20000000), ASE_NoMemory);
    char text[124] = {};
    asio->getErrorMessage(text);
    EXPECT_NE(std::string(text).find("memory"), std::string::npos) << text;
    // After three refusals a normal size must still work, so a refused call may leave nothing half
    // created.
    EXPECT_EQ(createBuffers(8, 8, 256), ASE_OK);
}

TEST_F(VirtualDriverTest, BuffersAreCreatedOnceAndStartNeedsThem) {
    config.set("OutputWavPath", std::string());
    ASSERT_NE(openDriver(), nullptr);
    EXPECT_NE(asio->start(), ASE_OK) << "no buffers yet";
    // With the default eight inputs the numbers end at 7. The refusal must not count as created
    // buffers, or the next createBuffers would fail.
    std::vector<ASIOBufferInfo> bad = {{ASIOTrue, 8, {nullptr, nullptr}}};
    EXPECT_NE(asio->createBuffers(bad.data(), 1, 256, &callbacks), ASE_OK) << "no input 8";
    ASSERT_EQ(createBuffers(8, 8, 256), ASE_OK);
    // Must come before the next createBuffers, which refills infos with null pointers even though
    // the driver refuses it.
    for (const ASIOBufferInfo& b : infos) {
        EXPECT_NE(b.buffers[0], nullptr);
        EXPECT_NE(b.buffers[1], nullptr);
        EXPECT_NE(b.buffers[0], b.buffers[1]);
    }
    EXPECT_NE(createBuffers(8, 8, 256), ASE_OK) << "already created";
    EXPECT_EQ(asio->disposeBuffers(), ASE_OK);
    EXPECT_EQ(createBuffers(2, 2, 256), ASE_OK) << "again after disposeBuffers";
}

// The calls the host saw, as "selector:value" words, with the supported-asks as "?selector".
std::vector<std::string> messagesSeen() {
    std::vector<std::string> seen;
    for (int k = 0; k < std::min(host->messageCount.load(), 64); ++k)
        seen.push_back(host->messages[k][0] == kAsioSelectorSupported
                           ? "?" + std::to_string(host->messages[k][1])
                           : std::to_string(host->messages[k][0]) + ":" +
                                 std::to_string(host->messages[k][1]));
    return seen;
}

using Words = std::vector<std::string>;

// The messages of the start: each one asked about first, sent only when the host supports it,
// from a thread of the driver's own; each latencies message moves the output latency on.
TEST_F(VirtualDriverTest, SendsItsStartMessagesToAHostThatSupportsThem) {
    config.set("OutputWavPath", std::string());
    config.set("MessagesOnStart", std::string("6, 4, 5"));
    config.set("LatencyStep", 32u);
    ASSERT_NE(openDriver(), nullptr);
    ASSERT_EQ(createBuffers(2, 2, 256), ASE_OK);
    host->supported = (1u << kAsioLatenciesChanged) | (1u << kAsioBufferSizeChange);
    long in = 0, out = 0;
    ASSERT_EQ(asio->getLatencies(&in, &out), ASE_OK);
    EXPECT_EQ(out, 256);
    EXPECT_TRUE(messagesSeen().empty()) << "nothing before start";
    runFor(300);
    EXPECT_EQ(messagesSeen(), (Words{"?6", "6:0", "?4", "4:256", "?5"}));
    EXPECT_NE(host->messageThread, GetCurrentThreadId());
    ASSERT_EQ(asio->getLatencies(&in, &out), ASE_OK);
    EXPECT_EQ(in, 256);
    EXPECT_EQ(out, 256 + 32);
    // Every start sends them again.
    runFor(200);
    EXPECT_EQ(messagesSeen().size(), 10u);
}

TEST_F(VirtualDriverTest, SendsItsPeriodicMessagesOnceASecondWhileRunning) {
    config.set("OutputWavPath", std::string());
    config.set("MessagesEverySecond", static_cast<DWORD>(kAsioBufferSizeChange));
    config.set("NamedBufferSize", 512u);
    ASSERT_NE(openDriver(), nullptr);
    ASSERT_EQ(createBuffers(2, 2, 256), ASE_OK);
    host->supported = 1u << kAsioBufferSizeChange;
    const ULONGLONG begin = GetTickCount64();
    runFor(2400);
    const ULONGLONG elapsed = GetTickCount64() - begin;
    const Words seen = messagesSeen();
    // Once a second: two in 2.4 s, or more only when the machine held this thread back.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_LE(seen.size(), 2 * (elapsed / 1000));
    for (std::size_t k = 0; k + 1 < seen.size(); k += 2)
        EXPECT_EQ((Words{seen[k], seen[k + 1]}), (Words{"?4", "4:512"})) << k;
    Sleep(1200);
    EXPECT_EQ(messagesSeen().size(), seen.size()) << "none once stopped";
}

// A reset request the host answered, the object released and another one started, as the
// host's own reset does: the new object's start sends the after-reset messages, once.
TEST_F(VirtualDriverTest, SendsItsAfterResetMessagesOnTheStartThatFollowsTheHostsReset) {
    config.set("OutputWavPath", std::string());
    config.set("MessagesOnStart", static_cast<DWORD>(kAsioResetRequest));
    config.set("MessagesAfterReset", static_cast<DWORD>(kAsioLatenciesChanged));
    ASSERT_NE(openDriver(), nullptr);
    ASSERT_EQ(createBuffers(2, 2, 256), ASE_OK);
    host->supported = (1u << kAsioResetRequest) | (1u << kAsioLatenciesChanged);
    runFor(200);
    EXPECT_EQ(messagesSeen(), (Words{"?3", "3:0"}));
    runFor(200); // the same object again: no reset was carried out
    EXPECT_EQ(messagesSeen(), (Words{"?3", "3:0", "?3", "3:0"}));

    config.set("MessagesOnStart", std::string());
    ASSERT_NE(openDriver(), nullptr); // the host's reset: released, opened again
    ASSERT_EQ(createBuffers(2, 2, 256), ASE_OK);
    host->messageCount = 0;
    runFor(200);
    EXPECT_EQ(messagesSeen(), (Words{"?6", "6:0"}));
    runFor(200);
    EXPECT_EQ(messagesSeen(), (Words{"?6", "6:0"})) << "only the first start after it";
}

} // namespace
