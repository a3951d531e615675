# FindMiniXML: Mini-XML 3.x (libmxml.so.1).
#
# Defines MiniXML::MiniXML, MiniXML_FOUND, MiniXML_VERSION.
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

if(MiniXML_INCLUDE_DIR AND EXISTS "${MiniXML_INCLUDE_DIR}/mxml.h")
  file(STRINGS "${MiniXML_INCLUDE_DIR}/mxml.h" _mxml_major
       REGEX "^#[ \t]*define[ \t]+MXML_MAJOR_VERSION[ \t]+[0-9]+")
  file(STRINGS "${MiniXML_INCLUDE_DIR}/mxml.h" _mxml_minor
       REGEX "^#[ \t]*define[ \t]+MXML_MINOR_VERSION[ \t]+[0-9]+")
  string(REGEX REPLACE ".*[ \t]([0-9]+).*" "\\1" _mxml_major "${_mxml_major}")
  string(REGEX REPLACE ".*[ \t]([0-9]+).*" "\\1" _mxml_minor "${_mxml_minor}")
  if(_mxml_major MATCHES "^[0-9]+$" AND _mxml_minor MATCHES "^[0-9]+$")
    set(MiniXML_VERSION "${_mxml_major}.${_mxml_minor}")
  elseif(PC_MiniXML_VERSION)
    set(MiniXML_VERSION "${PC_MiniXML_VERSION}")
  endif()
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

mark_as_advanced(MiniXML_INCLUDE_DIR MiniXML_LIBRARY)
