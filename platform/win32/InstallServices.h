// The Win32 implementation of every platform service.
#pragma once

#include "platform/Services.h"

// A set of the Win32 services; MIDI input is the null one (the MIDI layer adds its own).
Services win32Services();
