# SPDX-License-Identifier: Apache-2.0
# Debian packages with CPack, one per component:
#   libzunmxml1                  runtime: the shared object and its SONAME link
#   libzunmxml-dev               development: header, .so link, .pc, CMake package, man pages
#   libzunmxml-support-standin   standins: libzuncsock.so.2 and libsvctl.so.1 for hosts
#                                without the device platform
# The support libraries are the device platform's; libzunmxml1 depends on
# them by their SONAME-derived names, which the stand-in package provides.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zunmxml)
set(CPACK_PACKAGE_VENDOR "The zunmxml developers")
set(CPACK_PACKAGE_CONTACT "zunmxml developers <zunmxml@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(ZUNMXML_HAVE_STANDIN_SUPPORT)
  list(APPEND CPACK_COMPONENTS_ALL standins)
endif()

# The Debian architecture of the target, not of the build machine.
if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE AND ZUNMXML_DEBIAN_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ZUNMXML_DEBIAN_ARCH})
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libzunmxml1)
# zlib is recorded as needed (ZUNMXML_LEGACY_NEEDED); librt, libdl and
# libpthread are libc6's.
if(ZUNMXML_LEGACY_NEEDED)
  set(ZUNMXML_LEGACY_DEPENDS ", zlib1g")
else()
  set(ZUNMXML_LEGACY_DEPENDS "")
endif()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libmxml1 (>= 2.7), libc6, libzuncsock2, libsvctl1${ZUNMXML_LEGACY_DEPENDS}")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "one-call element constructors for Mini-XML trees\n libzunmxml adds one valued element (text, formatted text, opaque string,\n real or integer) to a Mini-XML tree in one call, all or nothing.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libzunmxml-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libzunmxml1 (= ${PROJECT_VERSION}), libmxml-dev (>= 2.7)")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "one-call element constructors for Mini-XML trees - development files\n The header, the libzunmxml.so link, pkg-config and CMake package files and\n the manual pages.")

set(CPACK_DEBIAN_STANDINS_PACKAGE_NAME libzunmxml-support-standin)
set(CPACK_DEBIAN_STANDINS_PACKAGE_DEPENDS "libc6")
set(CPACK_DEBIAN_STANDINS_PACKAGE_PROVIDES "libzuncsock2, libsvctl1")
set(CPACK_DEBIAN_STANDINS_PACKAGE_CONFLICTS "libzuncsock2, libsvctl1")
set(CPACK_COMPONENT_STANDINS_DESCRIPTION
  "host stand-ins for the device platform's support libraries\n libzuncsock.so.2 (cstr_vasprintf) and libsvctl.so.1 (slab_cbcontext_free),\n for running libzunmxml on a machine without the device platform. Not for\n device images.")

# Each library package holds files of its architecture only, or files that
# are the same for all: they install side by side on a multiarch machine.
foreach(component RUNTIME DEVELOPMENT STANDINS)
  set(CPACK_DEBIAN_${component}_PACKAGE_MULTIARCH same)
endforeach()

include(CPack)
