# What a build may not be configured with, as far as updates go. Included by the top-level
# CMakeLists.txt after cmake/update_keys.cmake; also runs as a script, for its test:
#
#   cmake -DWIN32=ON -DLUMIVO_UPDATE_FEED_URL=https://... -P cmake/update_policy.cmake
#
# It reads these variables (unset counts as empty / off):
#   WIN32                          the build is for Windows
#   LUMIVO_WINDOWS_HOST_ONLY       the Qt-free test build of the Windows host
#   LUMIVO_UPDATE_FEED_URL         the update feed; empty: the program never updates itself
#   LUMIVO_UPDATE_DSA_PUBLIC_KEY   the DSA public key's file, or empty
#   LUMIVO_UPDATE_TEST_OVERRIDES   the environment may replace the feed, key and CA
#   CMAKE_BUILD_TYPE               the build type of a single-configuration generator
#   LUMIVO_MULTI_CONFIG            the generator builds several configurations
#
# 1. The Windows program checks updates against its resource "DSAPEM"/"DSAPUB". Without
#    LUMIVO_UPDATE_DSA_PUBLIC_KEY that is the committed update_dsa_pub.pem, whose private half
#    is lost: a Windows program with a feed would trust a key no one can sign with. Only the
#    Qt-free host build (a test build without updater) keeps the committed key.
# 2. The test overrides let whoever sets the environment name the feed, the key and the CA.
#    Only a Debug build of a single-configuration generator may have them, so that no build
#    configured for shipping ever does.

function(lumivo_check_update_policy)
  if(WIN32 AND NOT LUMIVO_WINDOWS_HOST_ONLY AND NOT "${LUMIVO_UPDATE_FEED_URL}" STREQUAL ""
     AND "${LUMIVO_UPDATE_DSA_PUBLIC_KEY}" STREQUAL "")
    message(FATAL_ERROR "A Windows build with an update feed (LUMIVO_UPDATE_FEED_URL) needs "
      "LUMIVO_UPDATE_DSA_PUBLIC_KEY, the PEM file of its own DSA public key: the committed "
      "windows/runner/resources/update_dsa_pub.pem has no private half, so no update could "
      "ever be signed for it (README, \"Publishing a signed update\").")
  endif()

  if(LUMIVO_UPDATE_TEST_OVERRIDES)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
    if(LUMIVO_MULTI_CONFIG)
      message(FATAL_ERROR "LUMIVO_UPDATE_TEST_OVERRIDES is for Debug test builds only, and a "
        "multi-configuration generator can build any configuration: use a single-configuration "
        "generator (Ninja, Makefiles) with CMAKE_BUILD_TYPE=Debug, or turn the overrides off.")
    endif()
    if(NOT build_type STREQUAL "DEBUG")
      if(build_type STREQUAL "")
        set(build_type "empty")
      else()
        set(build_type "${CMAKE_BUILD_TYPE}")
      endif()
      message(FATAL_ERROR "LUMIVO_UPDATE_TEST_OVERRIDES is for Debug test builds only "
        "(CMAKE_BUILD_TYPE is ${build_type}): the environment could replace the update feed, "
        "key and CA of a shipped build. Turn it off, or configure with CMAKE_BUILD_TYPE=Debug.")
    endif()
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  lumivo_check_update_policy()
  message(STATUS "The update policy allows this configuration.")
endif()
