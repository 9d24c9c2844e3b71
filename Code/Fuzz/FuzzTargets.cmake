# libFuzzer targets (VARNEX_SANITIZER=fuzzer, the "fuzz" preset; included by cmake/VarnexBuild.cmake
# at the end of the top level). Each links the plug-in's objects and the host library like a test
# program does; scripts/fuzz.sh runs them on the seeds in corpus/<target>.
set(VARNEX_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(FuzzSupport OBJECT ${VARNEX_FUZZ_DIR}/ScratchFile.cpp ${VARNEX_FUZZ_DIR}/TreeDump.cpp)
target_link_libraries(FuzzSupport PUBLIC VarnexDemoCore RtQorApi PRIVATE varnex_warnings)

function(varnex_fuzz_target name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE FuzzSupport VarnexDemoCore varnex_warnings)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

varnex_fuzz_target(FuzzDecodeBase64 ${VARNEX_FUZZ_DIR}/FuzzDecodeBase64.cpp)
varnex_fuzz_target(FuzzConfiguration ${VARNEX_FUZZ_DIR}/FuzzConfiguration.cpp)
varnex_fuzz_target(FuzzRecordFile ${VARNEX_FUZZ_DIR}/FuzzRecordFile.cpp)
