# minizip built for the build host (the fuzzers, the release tool's package
# check) so that it reads archives as the installer's does on Windows.
#
# minizip 1.1 reads a ZIP64 extra field only where a 32-bit field equals
# (unsigned long)-1: all ones on Windows, where the installer reads it, never
# with a 64-bit long. Its unzip.c is copied with the Windows meaning, or every
# ZIP64 package (any over 4 GiB) would read as another archive than the
# installer's.
#
#   orv_add_native_minizip(NAME <target> SOURCES <third-party src> [OPTIONS ...])
# makes a static library <target> with minizip's headers as <minizip/...>.
function(orv_add_native_minizip)
  cmake_parse_arguments(ARG "" "NAME;SOURCES" "OPTIONS" ${ARGN})
  find_package(ZLIB REQUIRED)
  set(_mz_inc "${CMAKE_BINARY_DIR}/include")
  foreach(_h unzip.h ioapi.h)
    configure_file("${ARG_SOURCES}/minizip/${_h}" "${_mz_inc}/minizip/${_h}" COPYONLY)
  endforeach()
  file(READ "${ARG_SOURCES}/minizip/unzip.c" _unzip)
  string(REPLACE "(ZPOS64_T)(unsigned long)-1" "(ZPOS64_T)0xffffffffu" _unzip_windows
         "${_unzip}")
  if(_unzip_windows STREQUAL _unzip)
    message(FATAL_ERROR "minizip's unzip.c no longer compares with (unsigned long)-1: "
                        "check how it reads ZIP64 extra fields now.")
  endif()
  file(WRITE "${CMAKE_BINARY_DIR}/unzip_windows.c.new" "${_unzip_windows}")
  configure_file("${CMAKE_BINARY_DIR}/unzip_windows.c.new" "${CMAKE_BINARY_DIR}/unzip_windows.c"
                 COPYONLY)
  add_library(${ARG_NAME} STATIC "${ARG_SOURCES}/minizip/ioapi.c"
                                 "${CMAKE_BINARY_DIR}/unzip_windows.c")
  target_include_directories(${ARG_NAME} PRIVATE "${ARG_SOURCES}/minizip")
  target_include_directories(${ARG_NAME} SYSTEM PUBLIC "${_mz_inc}")
  target_link_libraries(${ARG_NAME} PUBLIC ZLIB::ZLIB)
  target_compile_options(${ARG_NAME} PRIVATE -w ${ARG_OPTIONS})
endfunction()
