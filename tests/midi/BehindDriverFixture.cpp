// A stand-in for Wine's own audio driver behind the virtual MIDI device (winezarnbehind.drv):
// the audio entry points with no endpoints, one MIDI input port that sends one note when
// started, and one MIDI output port, so a test sees the device pass them through.
#include <windows.h>

#include <mmsystem.h>

#include <mmddk.h> // after mmsystem.h, whose types it uses

#include <cwchar>

// Answers the audio and MIDI entry points with little more than fixed replies: audio reports no
// endpoints, while MIDI offers one input and one output port. Opening the input stores the
// client's descriptor and flags in shared state, and the open, note and close events all go out
// through them, so MIDM_OPEN has to come before MIDM_START and MIDM_CLOSE. The output port can be
// initialised, counted and described; other messages to it get MMSYSERR_NOTSUPPORTED.
extern "C" BOOL WINAPI DriverCallback(DWORD_PTR callback, DWORD flags, HDRVR device, DWORD message,
                                      DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);

namespace {

// Filled by MIDM_OPEN and read by notify; one set is enough because inputOpen admits a single
// client at a time.
MIDIOPENDESC client = {};
DWORD clientFlags = 0;
bool inputOpen = false;

void notify(UINT message, DWORD_PTR param1) {
    // The open flags carry the callback type in their high word, while DriverCallback wants it in
    // the low one: CALLBACK_FUNCTION, 0x00030000, becomes 3.
    DriverCallback(client.dwCallback, HIWORD(clientFlags), reinterpret_cast<HDRVR>(client.hMidi),
                   message, client.dwInstance, param1, 0);
}

} // namespace

extern "C" int WINAPI GetPriority() {
    return 2; // neutral, as Wine's ALSA driver ranks itself
}
extern "C" HRESULT WINAPI GetEndpointIDs(int, WCHAR*** ids, GUID** guids, UINT* count,
                                         UINT* defaultIndex) {
    *ids = nullptr;
    *guids = nullptr;
    *count = 0;
    *defaultIndex = 0;
    // Success with a count of zero tells the caller there is nothing to read from the null arrays.
    return S_OK;
}
extern "C" HRESULT WINAPI GetAudioEndpoint(void*, void*, void**) {
    return E_NOTIMPL;
}
extern "C" HRESULT WINAPI GetAudioSessionManager(void*, void**) {
    return E_NOTIMPL;
}

extern "C" LRESULT WINAPI DriverProc(DWORD_PTR id, HDRVR driver, UINT message, LPARAM p1,
                                     LPARAM p2) {
    return DefDriverProc(id, driver, message, p1, p2);
}

extern "C" DWORD WINAPI midMessage(UINT device, UINT message, DWORD_PTR, DWORD_PTR param1,
                                   DWORD_PTR param2) {
    switch (message) {
    case DRVM_INIT:
        return MMSYSERR_NOERROR;
    case MIDM_GETNUMDEVS:
        return 1;
    case MIDM_GETDEVCAPS: {
        if (device != 0)
            return MMSYSERR_BADDEVICEID;
        MIDIINCAPSW caps = {};
        wcscpy(caps.szPname, L"Behind In");
        // param2 is the size of the caller's buffer; copying the smaller of the two sizes keeps a
        // short buffer from being overrun.
        memcpy(reinterpret_cast<void*>(param1), &caps, param2 < sizeof caps ? param2 : sizeof caps);
        return MMSYSERR_NOERROR;
    }
    case MIDM_OPEN:
        if (device != 0 || inputOpen)
            return MMSYSERR_ALLOCATED;
        // Copied because notify needs the descriptor after this call has returned, and stored
        // before MIM_OPEN goes out, since that event already uses it.
        client = *reinterpret_cast<const MIDIOPENDESC*>(param1);
        clientFlags = static_cast<DWORD>(param2);
        inputOpen = true;
        notify(MIM_OPEN, 0);
        return MMSYSERR_NOERROR;
    case MIDM_START:
        // Packed low byte first: 99 is a note-on on channel 10, 3C is key 60 and 7F is velocity
        // 127.
        notify(MIM_DATA, 0x7F3C99);
        return MMSYSERR_NOERROR;
    // There are no buffers to hand back here, since a message that adds one falls to the default
    // case.
    case MIDM_STOP:
    case MIDM_RESET:
        return MMSYSERR_NOERROR;
    case MIDM_CLOSE:
        inputOpen = false;
        notify(MIM_CLOSE, 0);
        return MMSYSERR_NOERROR;
    default:
        return MMSYSERR_NOTSUPPORTED;
    }
}

extern "C" DWORD WINAPI modMessage(UINT device, UINT message, DWORD_PTR, DWORD_PTR param1,
                                   DWORD_PTR param2) {
    switch (message) {
    case DRVM_INIT:
        return MMSYSERR_NOERROR;
    case MODM_GETNUMDEVS:
        return 1;
    case MODM_GETDEVCAPS: {
        if (device != 0)
            return MMSYSERR_BADDEVICEID;
        MIDIOUTCAPSW caps = {};
        wcscpy(caps.szPname, L"Behind Out");
        caps.wTechnology = MOD_MIDIPORT;
        memcpy(reinterpret_cast<void*>(param1), &caps, param2 < sizeof caps ? param2 : sizeof caps);
        return MMSYSERR_NOERROR;
    }
    default:
        return MMSYSERR_NOTSUPPORTED;
    }
}
