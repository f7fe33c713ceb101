# Cross build of the 64-bit Windows program with MinGW-w64.
set(zarn_mingw_processor x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
