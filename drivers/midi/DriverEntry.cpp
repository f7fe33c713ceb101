// The virtual MIDI device's driver entry points as winmm calls them: DriverProc for the
// driver's installation, midMessage for its input ports (its own first, then those of Wine's
// driver behind it) and modMessage for the output ports behind it. Any thread of the client;
// one call per port at a time.
#include <windows.h>

#include <mmsystem.h>

#include <mmddk.h> // after mmsystem.h, whose types it uses

#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>

#include "drivers/midi/InputPort.h"
#include "drivers/midi/PortSettings.h"
#include "drivers/midi/WineDriverBehind.h"

namespace {

constexpr WORD kUnregisteredId = 0xFFFF; // no manufacturer or product number of its own
constexpr MMVERSION kDriverVersion = 0x0100;

struct PortTable {
    std::mutex lock; // held only while a port is looked up, opened or closed, never while it plays
    std::unique_ptr<zvm::InputPort> ports[zvm::kMaxPorts];
};

// Never destroyed: at process exit the port threads have already gone, and closing a port
// then would call back into a program that is ending.
PortTable& portTable() {
    static PortTable* table = new PortTable;
    return *table;
}

// The device's own ports, counted once per process: winmm numbers the ports behind them from
// this count on.
unsigned ownPorts() {
    static const unsigned count = zvm::readPortCount();
    return count;
}

// The driver messages that concern the whole driver reach the driver behind as well.
bool isDriverMessage(UINT message) {
    return message == DRVM_INIT || message == DRVM_EXIT || message == DRVM_ENABLE ||
           message == DRVM_DISABLE;
}

// A port count as winmm takes it: an error answer counts no ports.
DWORD portsOf(DWORD answer) {
    return HIWORD(answer) ? 0 : answer;
}

MMRESULT deviceCaps(UINT device, DWORD_PTR caps, DWORD_PTR size) {
    if (caps == 0)
        return MMSYSERR_INVALPARAM;
    MIDIINCAPSW record = {};
    record.wMid = kUnregisteredId;
    record.wPid = kUnregisteredId;
    record.vDriverVersion = kDriverVersion;
    const std::wstring name = zvm::readPortSettings(device).name;
    wcsncpy(record.szPname, name.c_str(), MAXPNAMELEN - 1);
    // The client says how much of the record it holds.
    const std::size_t bytes = size < sizeof record ? static_cast<std::size_t>(size) : sizeof record;
    std::memcpy(reinterpret_cast<void*>(caps), &record, bytes);
    return MMSYSERR_NOERROR;
}

MMRESULT openPort(UINT device, DWORD_PTR description, DWORD_PTR flags) {
    if (description == 0)
        return MMSYSERR_INVALPARAM;
    PortTable& table = portTable();
    std::lock_guard<std::mutex> hold(table.lock);
    if (table.ports[device])
        return MMSYSERR_ALLOCATED;
    return zvm::InputPort::open(device, *reinterpret_cast<const MIDIOPENDESC*>(description),
                                static_cast<DWORD>(flags), table.ports[device]);
}

MMRESULT closePort(UINT device) {
    std::unique_ptr<zvm::InputPort> closing;
    {
        PortTable& table = portTable();
        std::lock_guard<std::mutex> hold(table.lock);
        closing = std::move(table.ports[device]);
    }
    return closing ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

// The open port of `device`, or null. The client does not close a port while it starts or
// stops it, so the pointer stays good for that call.
zvm::InputPort* openedPort(UINT device) {
    PortTable& table = portTable();
    std::lock_guard<std::mutex> hold(table.lock);
    return table.ports[device].get();
}

} // namespace

extern "C" LRESULT WINAPI DriverProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM param1,
                                     LPARAM param2) {
    switch (message) {
    case DRV_LOAD:
    case DRV_FREE:
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_OPEN:
    case DRV_CLOSE:
        return 1;
    case DRV_QUERYCONFIGURE:
        return 0;
    default:
        return DefDriverProc(driverId, driver, message, param1, param2);
    }
}

extern "C" DWORD WINAPI midMessage(UINT device, UINT message, DWORD_PTR user, DWORD_PTR param1,
                                   DWORD_PTR param2) {
    const zvm::DriverBehind& behind = zvm::driverBehind();
    if (isDriverMessage(message)) {
        if (behind.midMessage)
            behind.midMessage(device, message, user, param1, param2);
        return MMSYSERR_NOERROR;
    }
    if (message == MIDM_GETNUMDEVS) {
        const DWORD more = behind.midMessage ? portsOf(behind.midMessage(0, message, 0, 0, 0)) : 0;
        return ownPorts() + more;
    }
    if (device >= ownPorts()) {
        if (!behind.midMessage)
            return MMSYSERR_BADDEVICEID;
        return behind.midMessage(device - ownPorts(), message, user, param1, param2);
    }
    switch (message) {
    case MIDM_GETDEVCAPS:
        return deviceCaps(device, param1, param2);
    case MIDM_OPEN:
        return openPort(device, param1, param2);
    case MIDM_CLOSE:
        return closePort(device);
    case MIDM_START:
        if (zvm::InputPort* port = openedPort(device))
            return port->start();
        return MMSYSERR_INVALHANDLE;
    case MIDM_STOP:
    case MIDM_RESET:
        if (zvm::InputPort* port = openedPort(device)) {
            port->stop();
            return MMSYSERR_NOERROR;
        }
        return MMSYSERR_INVALHANDLE;
    default:
        // No system-exclusive input: the device takes no buffers.
        return MMSYSERR_NOTSUPPORTED;
    }
}

// The device has no output ports of its own; those of the driver behind it pass through.
extern "C" DWORD WINAPI modMessage(UINT device, UINT message, DWORD_PTR user, DWORD_PTR param1,
                                   DWORD_PTR param2) {
    const zvm::DriverBehind& behind = zvm::driverBehind();
    if (behind.modMessage)
        return behind.modMessage(device, message, user, param1, param2);
    if (isDriverMessage(message))
        return MMSYSERR_NOERROR;
    return message == MODM_GETNUMDEVS ? 0 : MMSYSERR_BADDEVICEID;
}
