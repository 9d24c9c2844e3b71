# Cross toolchain for the 32-bit Windows target. The -posix variants carry std::thread and std::mutex;
# the -win32 variants of this GCC do not.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VARNEX_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VARNEX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNEX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNEX_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VARNEX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The test programs run under wine through scripts/wine-run.sh, set as the emulator by VarnexBuild.cmake
# (it needs the build tree's wine prefix, which a toolchain file does not know yet).
