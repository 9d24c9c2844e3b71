# Project-wide compile settings.
#
# varnex_warnings: the warning level our own code is held to on both targets.
add_library(varnex_warnings INTERFACE)
# C and C++ only: the resource compiler takes none of these.
target_compile_options(varnex_warnings INTERFACE "$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra;-Wpedantic;-Werror>")

option(VARNEX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VARNEX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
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
