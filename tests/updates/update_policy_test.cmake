# cmake/update_policy.cmake: a table of configurations run through the policy as a script
# (cmake -D... -P), each allowed or refused with its message; then the project's own
# configure, which must stop at the policy for the refused combinations before it looks for
# anything else.
#
#   cmake -DSOURCE_DIR=<checkout> -DWORK_DIR=<scratch folder> -P update_policy_test.cmake

foreach(required SOURCE_DIR WORK_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "update_policy_test.cmake needs -D${required}=...")
  endif()
endforeach()
set(policy "${SOURCE_DIR}/cmake/update_policy.cmake")

# case(<name> <"allowed" | message part> <-D arguments...>)
function(policy_case name expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" ${ARGN} -P "${policy}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " text "${out}${err}")
  if(expected STREQUAL "allowed")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${name}: refused, expected allowed:\n${out}${err}")
    endif()
  else()
    string(FIND "${text}" "${expected}" at)
    if(result EQUAL 0 OR at EQUAL -1)
      message(SEND_ERROR "${name}: expected a refusal naming \"${expected}\", got "
        "exit ${result}:\n${out}${err}")
    endif()
  endif()
endfunction()

set(feed -DLUMIVO_UPDATE_FEED_URL=https://updates.example.org/appcast.xml)
set(dsa -DLUMIVO_UPDATE_DSA_PUBLIC_KEY=/secure/dsa_pub.pem)
set(no_key "needs LUMIVO_UPDATE_DSA_PUBLIC_KEY")
set(debug_only "LUMIVO_UPDATE_TEST_OVERRIDES is for Debug test builds only")

policy_case("windows program, feed, no dsa key" "${no_key}" -DWIN32=ON ${feed})
policy_case("windows program, feed, host-only off" "${no_key}" -DWIN32=ON
  -DLUMIVO_WINDOWS_HOST_ONLY=OFF ${feed})
policy_case("windows program, feed, own dsa key" allowed -DWIN32=ON ${feed} ${dsa})
policy_case("windows program, no feed" allowed -DWIN32=ON)
policy_case("windows host-only test build, feed" allowed -DWIN32=ON
  -DLUMIVO_WINDOWS_HOST_ONLY=ON ${feed})
policy_case("linux program, feed, no dsa key" allowed ${feed})
policy_case("overrides, Release" "${debug_only} (CMAKE_BUILD_TYPE is Release)"
  -DLUMIVO_UPDATE_TEST_OVERRIDES=ON -DCMAKE_BUILD_TYPE=Release)
policy_case("overrides, RelWithDebInfo" "${debug_only} (CMAKE_BUILD_TYPE is RelWithDebInfo)"
  -DLUMIVO_UPDATE_TEST_OVERRIDES=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
policy_case("overrides, MinSizeRel" "${debug_only}"
  -DLUMIVO_UPDATE_TEST_OVERRIDES=ON -DCMAKE_BUILD_TYPE=MinSizeRel)
policy_case("overrides, no build type" "${debug_only} (CMAKE_BUILD_TYPE is empty)"
  -DLUMIVO_UPDATE_TEST_OVERRIDES=ON)
policy_case("overrides, a build type of its own" "${debug_only}"
  -DLUMIVO_UPDATE_TEST_OVERRIDES=ON -DCMAKE_BUILD_TYPE=Coverage)
policy_case("overrides, multi-configuration generator" "multi-configuration generator"
  -DLUMIVO_UPDATE_TEST_OVERRIDES=ON -DCMAKE_BUILD_TYPE=Debug -DLUMIVO_MULTI_CONFIG=ON)
policy_case("overrides, Debug (the dev preset)" allowed
  -DLUMIVO_UPDATE_TEST_OVERRIDES=ON -DCMAKE_BUILD_TYPE=Debug)
policy_case("overrides, debug in lower case" allowed
  -DLUMIVO_UPDATE_TEST_OVERRIDES=ON -DCMAKE_BUILD_TYPE=debug)
policy_case("overrides off, RelWithDebInfo (the release preset)" allowed
  -DLUMIVO_UPDATE_TEST_OVERRIDES=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo)

# The project applies the policy: a refused combination stops its configure at once.
function(configure_case name expected)
  set(build "${WORK_DIR}/configure")
  file(REMOVE_RECURSE "${build}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G Ninja ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(REMOVE_RECURSE "${build}")
  string(REGEX REPLACE "[ \n]+" " " text "${out}${err}")
  string(FIND "${text}" "${expected}" at)
  if(result EQUAL 0 OR at EQUAL -1)
    message(SEND_ERROR "configure, ${name}: expected a refusal naming \"${expected}\", got "
      "exit ${result}:\n${out}${err}")
  endif()
endfunction()

configure_case("release preset's build type with overrides" "${debug_only}"
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVO_UPDATE_TEST_OVERRIDES=ON)
configure_case("windows program with a feed, no dsa key" "${no_key}"
  "-DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release
  ${feed})
