# Makes the release archive of the Linux program, the one the self-updater installs:
#
#   cmake -DPROGRAM=<lumivo_desktop> -DVERSION=<x.y.z> -DOUTPUT_DIR=<folder>
#         [-DEXTRA_DATA=<folder>] [-DCOMPRESSION=xz|gz] -P cmake/release_archive.cmake
#
# The archive, <OUTPUT_DIR>/lumivo-desktop-<VERSION>-linux-x86_64.tar.<xz|gz>, holds one
# folder, lumivo-desktop-<VERSION>/: the program, its data/ folder (the module, its assets
# and the engine's plugins; EXTRA_DATA's files are added to it, for tests) and
# manifest.json, which lists every file with its size and SHA-256 and every link with its
# target, and the version. The updater replaces an install only when it holds exactly what
# its manifest lists, and accepts an update only when the update's manifest matches it too.
cmake_minimum_required(VERSION 3.25)

foreach(required PROGRAM VERSION OUTPUT_DIR)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "release_archive.cmake: ${required} is not set")
  endif()
endforeach()
if(NOT VERSION MATCHES "^[0-9]+(\\.[0-9]+)*$")
  message(FATAL_ERROR "release_archive.cmake: VERSION must be a dotted version: ${VERSION}")
endif()
if(NOT DEFINED COMPRESSION)
  set(COMPRESSION xz)
endif()
get_filename_component(program_dir "${PROGRAM}" DIRECTORY)
get_filename_component(program_name "${PROGRAM}" NAME)
if(NOT EXISTS "${PROGRAM}" OR NOT IS_DIRECTORY "${program_dir}/data")
  message(FATAL_ERROR "release_archive.cmake: ${PROGRAM} or the data/ beside it is missing")
endif()

set(folder_name "lumivo-desktop-${VERSION}")
set(stage "${OUTPUT_DIR}/${folder_name}")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}")
file(COPY "${PROGRAM}" DESTINATION "${stage}")
# The program's data: the module, the engine's plugins (data/engine/*.so) and the bundle of
# assets; nothing else that a build leaves beside them.
file(COPY "${program_dir}/data/app.so" "${program_dir}/data/bundle" DESTINATION "${stage}/data")
file(GLOB plugins "${program_dir}/data/engine/*.so")
file(COPY ${plugins} DESTINATION "${stage}/data/engine")
if(DEFINED EXTRA_DATA AND NOT EXTRA_DATA STREQUAL "")
  file(COPY "${EXTRA_DATA}/" DESTINATION "${stage}/data")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${stage}" "${stage}/*")
list(SORT files)
set(entries "")
foreach(path IN LISTS files)
  if(IS_SYMLINK "${stage}/${path}")
    file(READ_SYMLINK "${stage}/${path}" target)
    string(APPEND entries "    {\"path\": \"${path}\", \"link\": \"${target}\"},\n")
  else()
    file(SIZE "${stage}/${path}" size)
    file(SHA256 "${stage}/${path}" hash)
    string(APPEND entries "    {\"path\": \"${path}\", \"size\": ${size}, \"sha256\": \"${hash}\"},\n")
  endif()
endforeach()
string(REGEX REPLACE ",\n$" "\n" entries "${entries}")
file(WRITE "${stage}/manifest.json"
  "{\n  \"format\": 1,\n  \"name\": \"lumivo-desktop\",\n  \"version\": \"${VERSION}\",\n"
  "  \"files\": [\n${entries}  ]\n}\n")

if(COMPRESSION STREQUAL "gz")
  set(archive "${OUTPUT_DIR}/${folder_name}-linux-x86_64.tar.gz")
  set(flags czf)
else()
  set(archive "${OUTPUT_DIR}/${folder_name}-linux-x86_64.tar.xz")
  set(flags cJf)
endif()
file(REMOVE "${archive}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar ${flags} "${archive}" "${folder_name}"
  WORKING_DIRECTORY "${OUTPUT_DIR}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "release_archive.cmake: cannot write ${archive}")
endif()
message(STATUS "Release archive: ${archive}")
