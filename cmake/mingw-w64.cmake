# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the posix-threads compilers,
# which std::thread and std::mutex need). The Qt-free build (LUMIVO_WINDOWS_HOST_ONLY) links
# libgcc, libstdc++ and winpthread statically, so an .exe runs on Windows or under Wine without
# DLLs beside it. The full program shares the runtime DLLs of the Qt it is built against
# (libstdc++-6, libgcc_s_seh-1, libwinpthread-1, which dev/windows-qt deploys beside it): the
# program, its module (data/app.so) and Qt then have one C++ runtime, across which
# allocations and exceptions pass.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUMIVO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LUMIVO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMIVO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMIVO_MINGW_TRIPLE}-windres)

# Headers and libraries of the target come from the MinGW tree (and a Qt for Windows given
# in CMAKE_PREFIX_PATH); programs such as moc run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${LUMIVO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

if(LUMIVO_WINDOWS_HOST_ONLY)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
endif()
