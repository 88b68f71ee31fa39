# The public keys updates are checked against: build inputs, never committed with their
# private halves. Each is the path of a PEM file (SubjectPublicKeyInfo, "BEGIN PUBLIC KEY").
set(LUMIVO_UPDATE_DSA_PUBLIC_KEY "" CACHE FILEPATH
  "PEM file of the DSA public key updates are checked against (empty: none)")
set(LUMIVO_UPDATE_ED25519_PUBLIC_KEY "" CACHE FILEPATH
  "PEM file of the Ed25519 public key updates are checked against (empty: none)")

foreach(variable LUMIVO_UPDATE_DSA_PUBLIC_KEY LUMIVO_UPDATE_ED25519_PUBLIC_KEY)
  set(path "${${variable}}")
  if(path STREQUAL "")
    continue()
  endif()
  if(NOT IS_ABSOLUTE "${path}")
    get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
    set(${variable} "${path}")
  endif()
  if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
    message(FATAL_ERROR "${variable}: no file at ${path}")
  endif()
  file(READ "${path}" text)
  if(text MATCHES "PRIVATE KEY")
    message(FATAL_ERROR "${variable} names a private key (${path}): a build carries only the "
      "public half")
  endif()
  if(NOT text MATCHES "-----BEGIN PUBLIC KEY-----")
    message(FATAL_ERROR "${variable}: ${path} is not a PEM public key (BEGIN PUBLIC KEY)")
  endif()
endforeach()

# Without a DSA key of its own, the Windows host's resource is the committed
# windows/runner/resources/update_dsa_pub.pem, whose private half is lost: fine for a build
# that never updates itself (no feed, or the Qt-free host build); a Windows program with a
# feed stops the configuration (cmake/update_policy.cmake).
if(WIN32 AND LUMIVO_UPDATE_DSA_PUBLIC_KEY STREQUAL "")
  message(STATUS "LUMIVO_UPDATE_DSA_PUBLIC_KEY is empty: the Windows host carries the committed "
    "windows/runner/resources/update_dsa_pub.pem, whose private half is lost (a Windows build "
    "with an update feed must set it).")
endif()
