# Project-wide compile settings.
#
# varnex_warnings: the warning level our own code is held to on both targets.
add_library(varnex_warnings INTERFACE)
# C and C++ only: the resource compiler takes none of these.
target_compile_options(varnex_warnings INTERFACE "$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra;-Wpedantic;-Werror>")

# Sanitizers: VARNEX_SANITIZER names one set for the whole build (native only).
#   address  AddressSanitizer (with LeakSanitizer) + UndefinedBehaviorSanitizer
#   thread   ThreadSanitizer
#   fuzzer   clang only: libFuzzer's coverage with AddressSanitizer + UndefinedBehaviorSanitizer; adds
#            the fuzz targets of Code/Fuzz, the only programs that link libFuzzer's main
# VARNEX_SANITIZE=ON stands for "address".
option(VARNEX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
set(VARNEX_SANITIZER "" CACHE STRING "Sanitizer set: empty, address, thread or fuzzer")
set_property(CACHE VARNEX_SANITIZER PROPERTY STRINGS "" address thread fuzzer)
set(VARNEX_SANITIZER_SET "${VARNEX_SANITIZER}")
if(VARNEX_SANITIZE)
  if(NOT VARNEX_SANITIZER_SET STREQUAL "" AND NOT VARNEX_SANITIZER_SET STREQUAL "address")
    message(FATAL_ERROR "VARNEX_SANITIZE=ON means VARNEX_SANITIZER=address, not ${VARNEX_SANITIZER_SET}")
  endif()
  set(VARNEX_SANITIZER_SET address)
endif()
if(NOT VARNEX_SANITIZER_SET STREQUAL "" AND WIN32)
  message(FATAL_ERROR "Sanitizers are built for the native target only")
endif()
if(VARNEX_SANITIZER_SET STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(VARNEX_SANITIZER_SET STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(VARNEX_SANITIZER_SET STREQUAL "fuzzer")
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VARNEX_SANITIZER=fuzzer needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  # Everything carries the coverage hooks; libFuzzer's main is linked into the fuzz targets alone.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The fuzz targets link the plug-in's and the host library's targets, so they are defined once the
  # top level has defined those.
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL include ${CMAKE_SOURCE_DIR}/Code/Fuzz/FuzzTargets.cmake)
elseif(NOT VARNEX_SANITIZER_SET STREQUAL "")
  message(FATAL_ERROR "VARNEX_SANITIZER: unknown set '${VARNEX_SANITIZER_SET}' (address, thread or fuzzer)")
endif()

if(WIN32)
  # The host expects UTF-16 everywhere; the wide Windows functions are the only ones used.
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  # No runtime DLLs beside our own: libgcc, libstdc++ and winpthread are linked in.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# varnex_module(target): a loadable module named exactly as its OUTPUT_NAME, without a "lib" prefix.
function(varnex_module_naming target output_name)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME "${output_name}")
  if(WIN32)
    set_target_properties(${target} PROPERTIES IMPORT_PREFIX "lib")
  endif()
endfunction()

if(WIN32 AND CMAKE_CROSSCOMPILING)
  # Test programs run under wine, in one prefix kept inside this build tree.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh ${CMAKE_BINARY_DIR}/wineprefix)
endif()
