# Project-wide compile settings.
#
# varnex_warnings: the warning level our own code is held to on both targets.
add_library(varnex_warnings INTERFACE)
# C and C++ only: the resource compiler takes none of these.
target_compile_options(varnex_warnings INTERFACE "$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra;-Wpedantic;-Werror>")

# One arithmetic on every target: each double operation rounded to a double, to nearest, and no
# multiply and add contracted into one fused operation, so that a formula gives the same bits
# everywhere. On 32-bit x86 (the win32 target) that means SSE2 arithmetic: the x87 unit keeps sums and
# quotients in 80-bit registers from one operation to the next. The module so needs a processor with
# SSE2, as every Windows since 8 does.
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffp-contract=off>")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-msse2;-mfpmath=sse>")
endif()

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

# varnex_host_side(target): a target of the host side (qorhost, the report, their tests, the module's
# tests, and the tests of the host library and platform), which sees the plug-in through
# Code/Interface only, if at all. Checked once every target is defined: the configuration fails when
# the target, or anything it links, has Code/Source on its include path or links the plug-in's objects.
function(varnex_host_side target)
  set_property(GLOBAL APPEND PROPERTY VARNEX_HOST_SIDE_TARGETS ${target})
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _varnex_check_host_side_targets)

function(_varnex_check_host_side_targets)
  get_property(targets GLOBAL PROPERTY VARNEX_HOST_SIDE_TARGETS)
  foreach(target ${targets})
    _varnex_check_host_side(${target})
  endforeach()
endfunction()

function(_varnex_check_host_side target)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(current STREQUAL "VarnexDemoCore" OR current STREQUAL "VarnexDemoAcquisition")
      message(FATAL_ERROR "${target} is host-side code but links ${current}: use VarnexDemoInterface")
    endif()
    get_target_property(type ${current} TYPE)
    get_target_property(imported ${current} IMPORTED)
    set(properties INTERFACE_INCLUDE_DIRECTORIES INTERFACE_LINK_LIBRARIES)
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND properties INCLUDE_DIRECTORIES LINK_LIBRARIES)
    endif()
    foreach(property ${properties})
      get_target_property(values ${current} ${property})
      if(NOT values)
        continue()
      endif()
      foreach(value ${values})
        if(property MATCHES "INCLUDE_DIRECTORIES$")
          if(value MATCHES "^${CMAKE_SOURCE_DIR}/Code/Source(/|$)")
            message(FATAL_ERROR "${target} is host-side code but ${current} puts ${value} on its include path")
          endif()
        else()
          string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" value "${value}")
          list(APPEND pending ${value})
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()
