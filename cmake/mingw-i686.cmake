# Cross build of the 32-bit Windows program with MinGW-w64.
set(zarn_mingw_processor i686)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
