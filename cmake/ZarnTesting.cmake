# Test helpers for both trees.
#
# zarn_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <s>])
#   A GoogleTest executable registered with ctest. In the win32 tree it runs under Wine
#   through the cross-compiling emulator (scripts/wine-run with the tree's own prefix).
#
# zarn_add_plugin(<name> <sources...>)
#   A plug-in library of the project's own: <name>.so (native) or <name>.dll (win32),
#   in ${ZARN_PLUGIN_OUTPUT}.
#
# ZARN_PLUGIN_DIR is compiled into every test: the folder of the plug-ins, as the test's own
# platform spells it (a Windows path under Wine).

if(NOT TARGET GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest_main)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
    if(NOT TARGET GTest::gmock)
      add_library(GTest::gmock ALIAS gmock)
    endif()
  else()
    find_package(GTest REQUIRED)
  endif()
endif()

set(ZARN_PLUGIN_OUTPUT ${CMAKE_BINARY_DIR}/plugins)
set(ZARN_DEMO_PLUGIN_OUTPUT ${CMAKE_BINARY_DIR}/demo-plugins)
set(ZARN_BIN_OUTPUT ${CMAKE_BINARY_DIR}/bin)

# Wine maps drive Z: to the Unix root.
function(zarn_windows_path out unixPath)
  string(REPLACE "/" "\\\\" p "${unixPath}")
  set(${out} "Z:${p}" PARENT_SCOPE)
endfunction()

if(ZARN_WIN32)
  zarn_windows_path(ZARN_PLUGIN_DIR_NATIVE "${ZARN_PLUGIN_OUTPUT}")
  zarn_windows_path(ZARN_DEMO_PLUGIN_DIR_NATIVE "${ZARN_DEMO_PLUGIN_OUTPUT}")
  zarn_windows_path(ZARN_BIN_DIR_NATIVE "${ZARN_BIN_OUTPUT}")
  # The 64-bit tree runs in a 64-bit (WoW64) prefix, the 32-bit tree in a 32-bit one.
  if(ZARN_PROGRAM_NAME STREQUAL "Zarn64")
    set(ZARN_WINE_ARCH win64)
  else()
    set(ZARN_WINE_ARCH win32)
  endif()
  if(CMAKE_CROSSCOMPILING)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run --prefix
                                      ${CMAKE_BINARY_DIR}/wineprefix --arch ${ZARN_WINE_ARCH})
  endif()
else()
  set(ZARN_PLUGIN_DIR_NATIVE "${ZARN_PLUGIN_OUTPUT}")
  set(ZARN_DEMO_PLUGIN_DIR_NATIVE "${ZARN_DEMO_PLUGIN_OUTPUT}")
  set(ZARN_BIN_DIR_NATIVE "${ZARN_BIN_OUTPUT}")
endif()

function(zarn_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE
    ZARN_PLUGIN_DIR="${ZARN_PLUGIN_DIR_NATIVE}" ZARN_DEMO_PLUGIN_DIR="${ZARN_DEMO_PLUGIN_DIR_NATIVE}"
    ZARN_BIN_DIR="${ZARN_BIN_DIR_NATIVE}"
    ZARN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZARN_PROGRAM_FILE="${ZARN_PROGRAM_NAME}.exe"
    ZARN_RACK_TITLE="${ZARN_RACK_TITLE}")
  if(TARGET zarn_plugins)
    add_dependencies(${T_NAME} zarn_plugins)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  # Under Wine the tests of one tree share a prefix: those that register the virtual ASIO
  # driver, change its configuration or start the whole program must not run side by side.
  # One after another they are a long chain, so ctest starts them before the rest (a higher
  # COST runs first; a fresh clone has no timings of its own yet).
  if(ZARN_WIN32 AND CMAKE_CURRENT_SOURCE_DIR MATCHES "/tests/(asio|e2e|app)$")
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK wine_shared_registry COST 100)
  endif()
endfunction()

if(NOT TARGET zarn_plugins)
  add_custom_target(zarn_plugins)
endif()
# The demo plug-ins alone: what the Windows archive ships, without the test fixtures.
if(NOT TARGET zarn_demo_plugins)
  add_custom_target(zarn_demo_plugins)
endif()

# zarn_add_plugin(<name> [DEMO] [EXPORTS main|Main|VSTPluginMain ...] SOURCES <files...>)
#   DEMO plug-ins (the ones a user plays) go to ${ZARN_DEMO_PLUGIN_OUTPUT}, the folder that
#   scripts/run offers as the plug-in folder; test fixtures stay in ${ZARN_PLUGIN_OUTPUT}.
function(zarn_add_plugin name)
  cmake_parse_arguments(P "DEMO" "" "EXPORTS;SOURCES" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES})
  set(out ${ZARN_PLUGIN_OUTPUT})
  if(P_DEMO)
    set(out ${ZARN_DEMO_PLUGIN_OUTPUT})
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${out}
                        RUNTIME_OUTPUT_DIRECTORY ${out})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(ZARN_WIN32)
    # A module definition file names the exports: each one an alias of pluginEntry.
    set(def "${CMAKE_CURRENT_BINARY_DIR}/${name}.def")
    set(text "LIBRARY ${name}.dll\nEXPORTS\n")
    foreach(e ${P_EXPORTS})
      string(APPEND text "  ${e}=pluginEntry\n")
    endforeach()
    file(GENERATE OUTPUT ${def} CONTENT "${text}")
    target_sources(${name} PRIVATE ${def})
  else()
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden)
    foreach(e ${P_EXPORTS})
      if(e STREQUAL "main")
        target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/plugins/common/export_main.cpp)
      elseif(e STREQUAL "Main")
        target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/plugins/common/export_Main.cpp)
      elseif(e STREQUAL "VSTPluginMain")
        target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/plugins/common/export_VSTPluginMain.cpp)
      endif()
    endforeach()
  endif()
  add_dependencies(zarn_plugins ${name})
  if(P_DEMO)
    add_dependencies(zarn_demo_plugins ${name})
  endif()
endfunction()

# zarn_add_benchmark(NAME <name> SOURCES <files...>)
#   A Google Benchmark executable of the native tree, registered with ctest as a short run
#   (--benchmark_min_time=0.01) so that it keeps working; figures come from running it by hand.
function(zarn_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE zarn_core benchmark::benchmark)
  target_include_directories(${B_NAME} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${B_NAME} PRIVATE ZARN_PLUGIN_DIR="${ZARN_PLUGIN_DIR_NATIVE}"
                             ZARN_DEMO_PLUGIN_DIR="${ZARN_DEMO_PLUGIN_DIR_NATIVE}")
  add_dependencies(${B_NAME} zarn_plugins)
  add_test(NAME ${B_NAME} COMMAND ${B_NAME} --benchmark_min_time=0.01)
  set_tests_properties(${B_NAME} PROPERTIES TIMEOUT 120)
endfunction()
