# Cross-builds the Windows program on Linux with mingw-w64 (the posix thread model, which has
# std::thread and std::mutex) and runs its tests under wine64 in a private prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORV_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORV_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QUORV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Only system DLLs are imported: the compiler's runtime and winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Release programs ship without symbols (Quorvix.exe: 9.9 MB with them, 5.4 MB without).
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Tests (and build tools run at build time) go through wine64 with its chatter off and a prefix of
# this build's own, so that runs neither touch nor depend on the user's ~/.wine; wine_run.sh adds a
# virtual display where there is none.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh ${CMAKE_BINARY_DIR}/wineprefix)
