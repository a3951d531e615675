# SPDX-License-Identifier: Apache-2.0
# FindMiniXML: Mini-XML 2.7 or later (libmxml.so.1).
#
# Defines MiniXML::MiniXML, MiniXML_FOUND, MiniXML_VERSION: the version of the
# mxml.pc beside the library, else the header's (which lags: 3.3.1's says
# 3.2), else empty (2.7 has no version macros).
#
# Any release of the libmxml.so.1 series is taken if it has what libzunmxml
# calls: each function is compiled and linked against the Mini-XML found, so
# nothing rests on a version number (2.9's mxml.h, for one, says 2.8).
# Mini-XML 4 (libmxml4) is another library with a changed API and is refused.
#
# The header and library are looked up through CMake's search paths, so that
# a toolchain file's sysroot or multiarch settings decide what is found.  On a
# native build pkg-config, where it answers, adds hints; a cross build skips
# it, since the build machine's pkg-config describes the build machine.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig QUIET)
endif()
if(PKG_CONFIG_FOUND)
  pkg_check_modules(PC_MiniXML QUIET mxml)
endif()

find_path(MiniXML_INCLUDE_DIR mxml.h HINTS ${PC_MiniXML_INCLUDE_DIRS})
find_library(MiniXML_LIBRARY NAMES mxml HINTS ${PC_MiniXML_LIBRARY_DIRS})
mark_as_advanced(MiniXML_INCLUDE_DIR MiniXML_LIBRARY)

# The functions libzunmxml calls; the accessors arrived in 2.7.
set(MiniXML_REQUIRED_FUNCTIONS
  mxmlNewElement mxmlNewText mxmlNewOpaque mxmlNewReal mxmlNewInteger
  mxmlAdd mxmlDelete mxmlGetElement mxmlGetText mxmlGetOpaque)

# The release found, and where that is read from: the version of the mxml.pc
# installed beside the library (pkgconfig/ next to it), where there is one,
# since the header's own macros lag behind (3.3.1's mxml.h says 3.2, 3.2's
# says 3.1); otherwise the header's; for a header without them (2.7), what
# pkg-config says.
function(_minixml_read_version header library out_version out_source)
  get_filename_component(libdir "${library}" DIRECTORY)
  foreach(pc IN ITEMS "${libdir}/pkgconfig/mxml.pc" "${libdir}/../share/pkgconfig/mxml.pc")
    if(EXISTS "${pc}")
      file(STRINGS "${pc}" lines REGEX "^Version:")
      if(lines MATCHES "^Version:[ \t]*([0-9][0-9.]*)")
        set(${out_version} "${CMAKE_MATCH_1}" PARENT_SCOPE)
        set(${out_source} "mxml.pc" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  set(version "")
  file(STRINGS "${header}" lines REGEX "^#[ \t]*define[ \t]+MXML_(MAJOR|MINOR)_VERSION[ \t]+[0-9]+")
  if(lines MATCHES "MXML_MAJOR_VERSION[ \t]+([0-9]+)")
    set(version "${CMAKE_MATCH_1}")
    if(lines MATCHES "MXML_MINOR_VERSION[ \t]+([0-9]+)")
      string(APPEND version ".${CMAKE_MATCH_1}")
    endif()
    set(${out_source} "its mxml.h" PARENT_SCOPE)
  elseif(PC_MiniXML_VERSION)
    set(version "${PC_MiniXML_VERSION}")
    set(${out_source} "pkg-config" PARENT_SCOPE)
  endif()
  set(${out_version} "${version}" PARENT_SCOPE)
endfunction()

# Where try-compile logs go: a failed check is explained there.
if(CMAKE_VERSION VERSION_LESS 3.26)
  set(_minixml_log "${CMAKE_BINARY_DIR}${CMAKE_FILES_DIRECTORY}/CMakeError.log")
else()
  set(_minixml_log "${CMAKE_BINARY_DIR}${CMAKE_FILES_DIRECTORY}/CMakeConfigureLog.yaml")
endif()

# Compiles and links a call of each required function; stops configure at the
# first one missing, naming it and the release found.
function(_minixml_check_functions release)
  include(CheckSymbolExists)
  # Found again when the header or library changes, not taken from the cache.
  set(fingerprint "${MiniXML_INCLUDE_DIR};${MiniXML_LIBRARY}")
  if(NOT "${fingerprint}" STREQUAL "${_MiniXML_CHECKED_FOR}")
    foreach(function IN LISTS MiniXML_REQUIRED_FUNCTIONS)
      unset(MiniXML_HAS_${function} CACHE)
    endforeach()
  endif()
  set(CMAKE_REQUIRED_INCLUDES "${MiniXML_INCLUDE_DIR}")
  set(CMAKE_REQUIRED_LIBRARIES "${MiniXML_LIBRARY}")
  set(CMAKE_REQUIRED_QUIET ON)
  # A program that calls nothing of Mini-XML, linked against it: where that
  # fails (a sysroot's library that needs another glibc than the toolchain
  # links, say), every function would look missing.
  include(CheckCSourceCompiles)
  if(NOT "${fingerprint}" STREQUAL "${_MiniXML_CHECKED_FOR}")
    unset(MiniXML_LINKS CACHE)
  endif()
  # --no-as-needed: a library the program does not call is otherwise dropped
  # unread (Debian's gcc links --as-needed), and its needs go unchecked.
  set(CMAKE_REQUIRED_LINK_OPTIONS "-Wl,--no-as-needed")
  check_c_source_compiles("int main(void) { return 0; }" MiniXML_LINKS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(NOT MiniXML_LINKS)
    message(FATAL_ERROR
      "Mini-XML ${release}: linking a program against ${MiniXML_LIBRARY} failed, so its "
      "functions cannot be checked; the linker's reasons are in ${_minixml_log}.  With a "
      "sysroot, the compiler must link that sysroot's own glibc (see "
      "cmake/toolchains/armv7a-linux-gnueabihf-sysroot.cmake)")
  endif()
  foreach(function IN LISTS MiniXML_REQUIRED_FUNCTIONS)
    check_symbol_exists(${function} mxml.h MiniXML_HAS_${function})
    if(NOT MiniXML_HAS_${function})
      message(FATAL_ERROR
        "Mini-XML ${release} (${MiniXML_LIBRARY}) has no ${function}(), which libzunmxml "
        "calls: Mini-XML 2.7 or later (libmxml.so.1) is needed")
    endif()
  endforeach()
  set(_MiniXML_CHECKED_FOR "${fingerprint}" CACHE INTERNAL "Mini-XML whose functions were checked")
endfunction()

set(_minixml4_refused "Mini-XML 4 is another library with a changed API; libzunmxml needs Mini-XML 2.7 or later (libmxml.so.1)")

# Only Mini-XML 4 at hand: say so, rather than "not found".
if(NOT MiniXML_LIBRARY)
  find_library(_MiniXML4_LIBRARY NAMES mxml4)
  mark_as_advanced(_MiniXML4_LIBRARY)
  if(_MiniXML4_LIBRARY)
    message(FATAL_ERROR
      "only Mini-XML 4 (libmxml4, ${_MiniXML4_LIBRARY}) found: ${_minixml4_refused}")
  endif()
endif()

if(MiniXML_INCLUDE_DIR AND MiniXML_LIBRARY)
  _minixml_read_version("${MiniXML_INCLUDE_DIR}/mxml.h" "${MiniXML_LIBRARY}" MiniXML_VERSION _minixml_source)
  if(MiniXML_VERSION)
    set(_minixml_release "${MiniXML_VERSION}")
    if(NOT MiniXML_FIND_QUIETLY)
      message(STATUS "Mini-XML ${MiniXML_VERSION}, as ${_minixml_source} says")
    endif()
  else()
    set(_minixml_release "of unknown release")
  endif()
  get_filename_component(_minixml_file "${MiniXML_LIBRARY}" NAME)
  if(MiniXML_VERSION VERSION_GREATER_EQUAL 4 OR _minixml_file MATCHES "mxml4")
    message(FATAL_ERROR
      "Mini-XML ${_minixml_release} (libmxml4, ${MiniXML_LIBRARY}) found: ${_minixml4_refused}")
  endif()
  _minixml_check_functions("${_minixml_release}")
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(MiniXML
  REQUIRED_VARS MiniXML_LIBRARY MiniXML_INCLUDE_DIR
  VERSION_VAR MiniXML_VERSION)

if(MiniXML_FOUND AND NOT TARGET MiniXML::MiniXML)
  add_library(MiniXML::MiniXML UNKNOWN IMPORTED)
  set_target_properties(MiniXML::MiniXML PROPERTIES
    IMPORTED_LOCATION "${MiniXML_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${MiniXML_INCLUDE_DIR}")
endif()
