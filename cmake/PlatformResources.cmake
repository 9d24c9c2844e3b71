# platform_add_resources(target rcfile): gives a module the resources of its resource script.
#
# On Windows the script is compiled by the resource compiler (windres) and linked into the module;
# narrow texts in it are read as UTF-8. Elsewhere a build step generates, from the script's
# STRINGTABLE blocks, a C++ source that defines the module's string table
# (PlatformModuleResourcesOfThisModule, see Platform/ModuleResources.h) and adds it to the target; it
# is generated again whenever the script changes. The other resources (version, icons, dialogs) have
# no meaning there and are skipped.
#
# Include this file at the top level: the RC language must be enabled in the directory that holds
# every target using it.
if(WIN32)
  enable_language(RC)
endif()

function(platform_add_resources target rcfile)
  get_filename_component(rcfile "${rcfile}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(WIN32)
    target_sources(${target} PRIVATE "${rcfile}")
    # windres reads narrow texts in the ANSI code page 1252 unless told otherwise.
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:RC>:--codepage=65001>")
  else()
    set(generator "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PlatformResourcesGenerate.cmake")
    get_filename_component(name "${rcfile}" NAME_WE)
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${target}.${name}.strings.cpp")
    add_custom_command(
      OUTPUT "${output}"
      COMMAND "${CMAKE_COMMAND}" "-DRC_FILE=${rcfile}" "-DOUTPUT_FILE=${output}" -P "${generator}"
      DEPENDS "${rcfile}" "${generator}"
      COMMENT "Generating the string table of ${target} from ${name}.rc"
      VERBATIM)
    target_sources(${target} PRIVATE "${output}")
  endif()
endfunction()
