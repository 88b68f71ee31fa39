# Configures (once) and builds the preset "windows": the Windows host over the stand-in
# engine and the tools of its tests, cross-built with MinGW-w64. Run by CTest as the fixture
# of the Wine tests: cmake -DSOURCE_DIR=<repository> -P build_host.cmake
find_program(LUMIVO_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT LUMIVO_MINGW_CXX)
  message(FATAL_ERROR "x86_64-w64-mingw32-g++-posix is missing (Debian: g++-mingw-w64-x86-64-posix)")
endif()
if(NOT EXISTS "${SOURCE_DIR}/build-windows/build.ninja")
  execute_process(COMMAND ${CMAKE_COMMAND} --preset windows
    WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring the preset \"windows\" failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${SOURCE_DIR}/build-windows"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the preset \"windows\" failed")
endif()
