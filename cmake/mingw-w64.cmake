# Cross-build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64).
#
# The posix-threads variant of the compiler is used: GCC 12's win32 variant
# has no std::thread, std::mutex or std::condition_variable. The project
# links every MinGW program statically (the C++ runtime and winpthreads
# included; see CMakeLists.txt), so the game and its DLL need nothing beside
# them but Windows itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(GLOAM_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${GLOAM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GLOAM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${GLOAM_MINGW_TRIPLE}-windres)

# Headers and libraries come from the MinGW tree only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${GLOAM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under wine: tests, test discovery and anything
# else CMake runs through the emulator. The wine prefix lives inside the
# build tree, wine's own messages stay out of standard error, and no display
# is used (a message box then returns at once).
find_program(GLOAM_WINE NAMES wine wine64)
if(GLOAM_WINE)
  set(GLOAM_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH "Wine prefix of this build")
  # wine-run.sh tries again a start that wine itself failed.
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all "WINEPREFIX=${GLOAM_WINEPREFIX}"
      "WINEDLLOVERRIDES=mscoree,mshtml=" ${GLOAM_WINE})
endif()
