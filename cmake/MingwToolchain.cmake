# What the two MinGW-w64 cross builds share (posix threads variant, so std::thread and
# std::mutex work, linked statically); the toolchain file of each sets zarn_mingw_processor.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${zarn_mingw_processor})
set(CMAKE_C_COMPILER ${zarn_mingw_processor}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${zarn_mingw_processor}-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER ${zarn_mingw_processor}-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${zarn_mingw_processor}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
