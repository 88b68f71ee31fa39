# In the Qt-free Windows build (preset "windows"): compiles, without linking, the engine's
# Windows components, the shared Qt ones and the Qt engine itself (engine/qt_engine.cpp, with
# its native view for the Windows host) with the MinGW compiler against the build machine's
# Qt 6 and QCoro headers. Qt's headers take the system from the compiler, so they
# declare the Windows API (toHICON, winId as an HWND); only the libraries are missing to
# link. GCC warns about every Qt friend declared with the export attribute again
# (-Wattributes), which says nothing about our code.
option(LUMIVO_WINDOWS_QT_COMPILE_CHECK "Compile the engine's Windows components against the build machine's Qt headers" ON)
if(NOT LUMIVO_WINDOWS_QT_COMPILE_CHECK)
  return()
endif()
find_path(LUMIVO_CHECK_QT_INCLUDE QtCore/qglobal.h
  PATHS /usr/include/x86_64-linux-gnu/qt6 /usr/include/qt6 NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_path(LUMIVO_CHECK_QCORO_INCLUDE qcoro/qcorotask.h
  PATHS /usr/include/qcoro6 NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT LUMIVO_CHECK_QT_INCLUDE OR NOT LUMIVO_CHECK_QCORO_INCLUDE)
  message(FATAL_ERROR "The compile check of the engine's Windows components needs the Qt 6 "
    "and QCoro headers of the build machine (Debian: qt6-base-dev qt6-declarative-dev "
    "qt6-multimedia-dev qcoro-qt6-dev), or -DLUMIVO_WINDOWS_QT_COMPILE_CHECK=OFF")
endif()

# The engine reloads the system's fonts through Qt's font database (a private header, in
# the folder named for Qt's version).
file(GLOB LUMIVO_CHECK_QT_PRIVATE_INCLUDE LIST_DIRECTORIES true
  "${LUMIVO_CHECK_QT_INCLUDE}/QtGui/6.*")
if(NOT LUMIVO_CHECK_QT_PRIVATE_INCLUDE)
  message(FATAL_ERROR "The compile check of the Qt engine needs Qt's private headers "
    "(Debian: qt6-base-private-dev), or -DLUMIVO_WINDOWS_QT_COMPILE_CHECK=OFF")
endif()
list(GET LUMIVO_CHECK_QT_PRIVATE_INCLUDE 0 LUMIVO_CHECK_QT_PRIVATE_INCLUDE)
get_filename_component(LUMIVO_CHECK_QT_VERSION "${LUMIVO_CHECK_QT_PRIVATE_INCLUDE}" NAME)

include(${CMAKE_SOURCE_DIR}/engine/platform/windows/CMakeLists.txt)
add_library(lumivo_windows_platform_check OBJECT
  ${LUMIVO_WINDOWS_PLATFORM_SOURCES}
  ${CMAKE_SOURCE_DIR}/engine/platform/qt/qt_display_enumerator.cpp
  ${CMAKE_SOURCE_DIR}/engine/platform/qt/qt_audio_player.cpp
  ${CMAKE_SOURCE_DIR}/engine/qt_engine.cpp
)
target_include_directories(lumivo_windows_platform_check PRIVATE ${CMAKE_SOURCE_DIR})
target_include_directories(lumivo_windows_platform_check SYSTEM PRIVATE
  ${LUMIVO_CHECK_QT_INCLUDE}
  ${LUMIVO_CHECK_QT_INCLUDE}/QtCore
  ${LUMIVO_CHECK_QT_INCLUDE}/QtGui
  ${LUMIVO_CHECK_QT_INCLUDE}/QtQml
  ${LUMIVO_CHECK_QT_INCLUDE}/QtQmlIntegration
  ${LUMIVO_CHECK_QT_INCLUDE}/QtQuick
  ${LUMIVO_CHECK_QT_INCLUDE}/QtMultimedia
  ${LUMIVO_CHECK_QT_INCLUDE}/QtNetwork
  ${LUMIVO_CHECK_QT_INCLUDE}/QtWidgets
  ${LUMIVO_CHECK_QT_INCLUDE}/QtCore/${LUMIVO_CHECK_QT_VERSION}
  ${LUMIVO_CHECK_QT_INCLUDE}/QtCore/${LUMIVO_CHECK_QT_VERSION}/QtCore
  ${LUMIVO_CHECK_QT_INCLUDE}/QtGui/${LUMIVO_CHECK_QT_VERSION}
  ${LUMIVO_CHECK_QT_INCLUDE}/QtGui/${LUMIVO_CHECK_QT_VERSION}/QtGui
  ${LUMIVO_CHECK_QCORO_INCLUDE}
  ${LUMIVO_CHECK_QCORO_INCLUDE}/qcoro
)
# Its usage requirements only (definitions, include folders): nothing is linked.
target_link_libraries(lumivo_windows_platform_check PRIVATE lumivo_windows_system)
target_compile_options(lumivo_windows_platform_check PRIVATE -Wno-attributes)
