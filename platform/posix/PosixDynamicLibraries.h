// Dynamic libraries on POSIX (dlopen): the native tree loads the project's plug-ins as .so.
#pragma once

#include "platform/DynamicLibraries.h"

DynamicLibraries& posixDynamicLibraries();
